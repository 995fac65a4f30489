// The preview's bridge, run in the application's own script world (page
// scripts stay off). It reports what the user points at and clicks, keeps
// links and forms from navigating, and puts a new rendering of the same page
// in place without reloading it.
(function () {
    "use strict";
    let bridge = null;
    let lastHref = null;
    let lastTitle = null;
    // What leads elsewhere when clicked: links and the areas of image maps.
    const LINKS = "a[href],area[href]";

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
        const link = closest(event.target, LINKS);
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
        const link = closest(event.target, LINKS);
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

    // The text of the page shown, once a whole text has come (a page that
    // has only loaded has none): the base of a change given as a middle.
    let shownText = null;
    // The text node the last change of a text went into, and where its
    // text starts in the page's text: typing goes on in it.
    let typedNode = null;
    let typedStart = -1;

    // An XPath string literal for any text.
    function literal(text) {
        if (!text.includes("'")) return "'" + text + "'";
        if (!text.includes('"')) return '"' + text + '"';
        return "concat('" + text.split("'").join("', \"'\", '") + "')";
    }

    // Text as the parser puts it into a text node.
    function parsed(text) {
        return text.replace(/\r\n?/g, "\n");
    }

    // Changes the one text node whose text was before (it starts at start in
    // the page's text, and stands once there) to after; nothing is parsed.
    // False when the page does not have exactly one such node.
    function changeText(start, before, after) {
        const wanted = parsed(before);
        if (!typedNode || typedStart !== start || !typedNode.isConnected || typedNode.data !== wanted) {
            const found = document.evaluate("//text()[. = " + literal(wanted) + "]", document, null,
                                            XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
            if (found.snapshotLength !== 1) return false;
            typedNode = found.snapshotItem(0);
            typedStart = start;
        }
        typedNode.data = parsed(after);
        return true;
    }

    function reportShown(serial) {
        // Reported once the frame with the change has been drawn: a message
        // posted from the frame's callback arrives after its layout and paint.
        requestAnimationFrame(function () {
            const channel = new MessageChannel();
            channel.port1.onmessage = function () { bridge.contentShown(serial); };
            channel.port2.postMessage(null);
        });
    }

    function show(serial, html) {
        const fresh = new DOMParser().parseFromString(html, "text/html");
        patch(document.documentElement, fresh.documentElement);
        shownText = html;
        typedNode = null;
        reportShown(serial);
    }

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.bridge;
        bridge.replaceContent.connect(show);
        // The new text as a change of the last one: the first prefix and the
        // last suffix characters stay, middle comes between them.
        bridge.changeContent.connect(function (serial, prefix, suffix, middle) {
            if (shownText === null) return;  // cannot happen: a whole text comes first
            show(serial, shownText.slice(0, prefix) + middle + shownText.slice(shownText.length - suffix));
        });
        bridge.changeText.connect(function (serial, start, before, after) {
            const changed = shownText === null ? null :
                shownText.slice(0, start) + after + shownText.slice(start + before.length);
            if (changeText(start, before, after)) {
                shownText = changed;
                reportShown(serial);
            } else if (changed !== null) {
                show(serial, changed);
            } else {
                bridge.needText(serial);
            }
        });
        bridge.ready();
    });
})();
