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

    // The text of the page shown, as last sent; the base of the next change.
    let shownText = null;
    // The text node the last change went into: typing goes on in it.
    let typedNode = null;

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

    // The typical keystroke changes the text between two tags and nothing
    // else. Then the one text node that holds it is changed, found by its
    // text, and nothing is parsed. False when the change is of any other
    // kind, or the node cannot be told apart: the caller then patches.
    function changeText(before, after, prefix, suffix) {
        const special = /[<>&\0]/;
        let start = prefix;
        while (start > 0 && !special.test(before[start - 1])) start--;
        let end = before.length - suffix;
        while (end < before.length && !special.test(before[end])) end++;
        if (start === 0 || before[start - 1] !== ">" || end >= before.length || before[end] !== "<") {
            return false;
        }
        const oldText = before.slice(start, end);
        const newText = after.slice(start, after.length - (before.length - end));
        if (oldText === "" || special.test(oldText) || special.test(newText)) return false;
        // The run stands once in the text, and once in the page.
        const bounded = ">" + oldText + "<";
        const first = before.indexOf(bounded);
        if (first < 0 || before.indexOf(bounded, first + 1) >= 0) return false;
        const wanted = parsed(oldText);
        if (!typedNode || !typedNode.isConnected || typedNode.data !== wanted) {
            const found = document.evaluate("//text()[. = " + literal(wanted) + "]", document, null,
                                            XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
            if (found.snapshotLength !== 1) return false;
            typedNode = found.snapshotItem(0);
        }
        typedNode.data = parsed(newText);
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
            if (shownText === null) return;  // cannot happen: a full text comes first
            const before = shownText;
            const after = before.slice(0, prefix) + middle + before.slice(before.length - suffix);
            if (changeText(before, after, prefix, suffix)) {
                shownText = after;
                reportShown(serial);
            } else {
                show(serial, after);
            }
        });
        bridge.ready();
    });
})();
