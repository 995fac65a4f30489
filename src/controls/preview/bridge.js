// The preview's bridge, run in the application's own script world (page
// scripts stay off). It reports what the user points at and clicks, keeps
// links and forms from navigating, and puts a new rendering of the same page
// in place without reloading it.
(function () {
    "use strict";
    let bridge = null;
    let lastHref = null;
    let lastTitle = null;

    function report(name, ...args) {
        if (bridge) bridge[name](...args);
    }

    function closest(node, selector) {
        const element = node && node.nodeType === Node.ELEMENT_NODE ? node : node && node.parentElement;
        return element ? element.closest(selector) : null;
    }

    // The name=value pairs a form would send, in the order of its controls.
    function formValues(form) {
        const values = [];
        if (form) {
            for (const [name, value] of new FormData(form)) values.push(name + "=" + value);
        }
        return values;
    }

    function pointAt(href, title) {
        if (href !== lastHref) {
            lastHref = href;
            report("hotSpotCovered", href);
        }
        if (title !== lastTitle) {
            lastTitle = title;
            report("titleChanged", title);
        }
    }

    document.addEventListener("mouseover", function (event) {
        const link = closest(event.target, "a[href]");
        const titled = closest(event.target, "[title]");
        pointAt(link ? link.getAttribute("href") : "", titled ? titled.getAttribute("title") : "");
    }, true);

    document.addEventListener("mouseout", function (event) {
        if (!event.relatedTarget) pointAt("", "");  // the pointer left the page
    }, true);

    document.addEventListener("click", function (event) {
        const control = closest(event.target, "input,button,select,textarea");
        const onclick = control ? control.getAttribute("onclick") : null;
        if (onclick) {
            event.preventDefault();
            report("objectClicked", onclick, formValues(control.form));
            return;
        }
        const link = closest(event.target, "a[href]");
        if (link) {
            event.preventDefault();
            report("linkClicked", link.getAttribute("href"));
        }
    }, true);

    document.addEventListener("submit", function (event) {
        event.preventDefault();
        const form = event.target;
        report("formSubmitted", form.getAttribute("action") || "", formValues(form));
    }, true);

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.bridge;
        bridge.replaceContent.connect(function (serial, html) {
            const x = window.scrollX;
            const y = window.scrollY;
            const fresh = new DOMParser().parseFromString(html, "text/html");
            document.replaceChild(document.adoptNode(fresh.documentElement), document.documentElement);
            window.scrollTo(x, y);
            requestAnimationFrame(function () { bridge.contentShown(serial); });
        });
        bridge.ready();
    });
})();
