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

    function sameKind(a, b) {
        return a.nodeType === b.nodeType && a.nodeName === b.nodeName;
    }

    function syncAttributes(current, fresh) {
        for (const name of current.getAttributeNames()) {
            if (!fresh.hasAttribute(name)) current.removeAttribute(name);
        }
        for (const name of fresh.getAttributeNames()) {
            const value = fresh.getAttribute(name);
            if (current.getAttribute(name) !== value) current.setAttribute(name, value);
        }
    }

    // Makes current equal to fresh while touching only what differs, so
    // that the engine lays out again only the part that changed (typing
    // changes a few characters of a page that may be long).
    function patch(current, fresh) {
        if (current.nodeType !== Node.ELEMENT_NODE) {
            if (current.nodeValue !== fresh.nodeValue) current.nodeValue = fresh.nodeValue;
            return;
        }
        syncAttributes(current, fresh);
        // The children alike at both ends stay; what lies between is patched
        // when it is one node of the same kind, else replaced.
        let first = current.firstChild;
        let freshFirst = fresh.firstChild;
        let same = 0;
        while (first && freshFirst && first.isEqualNode(freshFirst)) {
            first = first.nextSibling;
            freshFirst = freshFirst.nextSibling;
            same++;
        }
        let last = current.lastChild;
        let freshLast = fresh.lastChild;
        let room = Math.min(current.childNodes.length, fresh.childNodes.length) - same;
        while (room > 0 && last.isEqualNode(freshLast)) {
            last = last.previousSibling;
            freshLast = freshLast.previousSibling;
            room--;
        }
        // The changed runs: first..last in current, freshFirst..freshLast in fresh
        // (either may be empty).
        const changedEnd = last ? last.nextSibling : current.firstChild;
        const freshEnd = freshLast ? freshLast.nextSibling : fresh.firstChild;
        if (first && first !== changedEnd && first.nextSibling === changedEnd && freshFirst &&
            freshFirst !== freshEnd && freshFirst.nextSibling === freshEnd && sameKind(first, freshFirst)) {
            patch(first, freshFirst);
            return;
        }
        const incoming = [];
        for (let node = freshFirst; node && node !== freshEnd; node = node.nextSibling) incoming.push(node);
        while (first && first !== changedEnd) {
            const next = first.nextSibling;
            current.removeChild(first);
            first = next;
        }
        for (const node of incoming) current.insertBefore(document.adoptNode(node), changedEnd);
    }

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.bridge;
        bridge.replaceContent.connect(function (serial, html) {
            const fresh = new DOMParser().parseFromString(html, "text/html");
            patch(document.documentElement, fresh.documentElement);
            // Reported once the frame with the change has been drawn: a
            // message posted from the frame's callback arrives after the
            // frame's layout and paint.
            requestAnimationFrame(function () {
                const channel = new MessageChannel();
                channel.port1.onmessage = function () { bridge.contentShown(serial); };
                channel.port2.postMessage(null);
            });
        });
        bridge.ready();
    });
})();
