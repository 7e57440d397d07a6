// The reader page's own script. It runs in the application world (page JavaScript is off), so the
// article's markup can neither call these functions nor forge the messages they send.
//
// Range encoding: stored highlights depend on it, so it must never change.
//   T       the Text nodes under #js_content in document order, counted in the clean DOM: every
//           mark[data-hl-id] unwrapped and #js_content normalize()d (no empty or adjacent nodes).
//           Text inside any element counts, whitespace-only nodes too.
//   s, e    indices into T of the node holding the start and the end of the range.
//   so, eo  UTF-16 code-unit offsets into those nodes; eo is exclusive.
//   Marks only split and wrap text, so the concatenated text never changes: a position in the live
//   DOM is turned into a global offset (characters of #js_content before it) and mapped through
//   the cumulative lengths of the clean nodes. A range boundary that falls between elements moves
//   to the nearest text position inside the range: the start to the beginning of the next node,
//   the end to the end of the previous one.
(function () {
    'use strict';
    // Article markup can shadow names: an element's id or name shows up on window and document
    // (id="__hlInstalled", <img name="getElementById">) and inside forms. So our own state lives in
    // this closure or in own properties, and the DOM is reached through the prototypes.
    var own = Object.prototype.hasOwnProperty;
    if (own.call(window, '__hlInstalled'))
        return;
    Object.defineProperty(window, '__hlInstalled', { value: true });

    function accessor(proto, name) {
        for (var p = proto; p; p = Object.getPrototypeOf(p)) {
            var d = Object.getOwnPropertyDescriptor(p, name);
            if (d)
                return d.get || d.value;
        }
        return undefined;
    }
    var D = Document.prototype, N = Node.prototype;
    var docById = accessor(D, 'getElementById'), docCreate = accessor(D, 'createElement');
    var docWalker = accessor(D, 'createTreeWalker'), docRange = accessor(D, 'createRange');
    var docHead = accessor(D, 'head'), docBody = accessor(D, 'body'), docRoot = accessor(D, 'documentElement');
    var docSheets = accessor(D, 'styleSheets'), listen = accessor(EventTarget.prototype, 'addEventListener');
    var nodeName = accessor(N, 'nodeName'), insertBefore = N.insertBefore, removeChild = N.removeChild;
    var appendChild = N.appendChild;
    function byId(id) { return docById.call(document, id); }
    function create(tag) { return docCreate.call(document, tag); }
    function headOrRoot() { return docHead.call(document) || docRoot.call(document); }

    var FLASH_MS = 1200;
    var PROGRESS_MS = 250; // at most four position reports a second
    var COLORS = { yellow: 1, green: 1, blue: 1 };
    // Containers in which a <mark> would change the layout or mean nothing.
    var NO_MARK = { TABLE: 1, TBODY: 1, THEAD: 1, TFOOT: 1, TR: 1, COLGROUP: 1, SELECT: 1, OPTGROUP: 1,
                    STYLE: 1, SCRIPT: 1, NOSCRIPT: 1, TEXTAREA: 1, TITLE: 1 };

    // Timers do not fire in this world while page JavaScript is off; animation frames do.
    function later(fn, ms) {
        var due = Date.now() + ms;
        var live = true;
        function tick() {
            if (!live)
                return;
            if (Date.now() >= due) {
                live = false;
                fn();
            } else {
                requestAnimationFrame(tick);
            }
        }
        requestAnimationFrame(tick);
        return function () { live = false; };
    }

    // ---- bridge ----------------------------------------------------------------------------
    var channel = null;
    var outbox = [];
    function post(name, text) {
        if (channel) {
            if (channel[name])
                channel[name].postMessage(String(text));
        } else {
            outbox.push([name, String(text)]);
        }
    }
    if (typeof QWebChannel === 'function' && typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (ch) {
            channel = ch.objects;
            var queued = outbox;
            outbox = [];
            queued.forEach(function (m) { post(m[0], m[1]); });
        });
    }

    // ---- styles ----------------------------------------------------------------------------
    // Kept here, never looked up by id: an article element of that id would be written over.
    function addStyle(id, css) {
        var el = create('style');
        el.id = id;
        appendChild.call(headOrRoot(), el);
        el.textContent = css;
        return el;
    }
    addStyle('__hl_marks',
        'mark.hl-yellow{background:rgba(255,204,0,.45);color:inherit}' +
        'mark.hl-green{background:rgba(52,199,89,.4);color:inherit}' +
        'mark.hl-blue{background:rgba(0,122,255,.3);color:inherit}' +
        'mark.hl-flash{background:#ff9500 !important}' +
        // With page scripts off, fallbacks meant for script-less browsers would show.
        'noscript{display:none !important}');

    function container() { return byId('js_content'); }

    // ---- clean DOM and its segmentation ------------------------------------------------------
    var cleanStarts = []; // global offset of each node of T
    var cleanLengths = [];

    function textNodes(root) {
        var out = [];
        var walker = docWalker.call(document, root, NodeFilter.SHOW_TEXT);
        for (var n = walker.nextNode(); n; n = walker.nextNode())
            out.push(n);
        return out;
    }

    function clean() {
        var root = container();
        cleanStarts = [];
        cleanLengths = [];
        if (!root)
            return null;
        var marks = root.querySelectorAll('mark[data-hl-id]');
        for (var i = 0; i < marks.length; i++) {
            var m = marks[i];
            var parent = m.parentNode;
            if (!parent)
                continue;
            while (m.firstChild)
                insertBefore.call(parent, m.firstChild, m);
            removeChild.call(parent, m);
        }
        root.normalize();
        var nodes = textNodes(root);
        var at = 0;
        for (var j = 0; j < nodes.length; j++) {
            cleanStarts.push(at);
            cleanLengths.push(nodes[j].length);
            at += nodes[j].length;
        }
        return nodes;
    }

    // Global offset of a node/offset index pair of T, or -1.
    function toGlobal(index, offset) {
        if (!Number.isInteger(index) || !Number.isInteger(offset))
            return -1;
        if (index < 0 || index >= cleanStarts.length || offset < 0 || offset > cleanLengths[index])
            return -1;
        return cleanStarts[index] + offset;
    }

    // Node/offset index pair of T for a global offset; atStart prefers the next node at a seam.
    function fromGlobal(g, atStart) {
        var n = cleanStarts.length;
        if (n === 0)
            return null;
        var lo = 0, hi = n - 1;
        while (lo < hi) { // last node that starts at or before g
            var mid = (lo + hi + 1) >> 1;
            if (cleanStarts[mid] <= g) lo = mid; else hi = mid - 1;
        }
        var i = lo;
        var off = g - cleanStarts[i];
        if (atStart && off === cleanLengths[i] && i + 1 < n)
            return [i + 1, 0];
        if (!atStart && off === 0 && i > 0)
            return [i - 1, cleanLengths[i - 1]];
        return [i, Math.min(off, cleanLengths[i])];
    }

    function globalOf(root, node, offset) {
        var r = docRange.call(document);
        r.setStart(root, 0);
        r.setEnd(node, offset);
        return r.toString().length;
    }

    // ---- selection bar -----------------------------------------------------------------------
    var host = create('div');
    host.setAttribute('data-hl-bar', '');
    host.style.cssText = 'all:initial;position:fixed;z-index:2147483647;left:0;top:0;display:none';
    var shadow = host.attachShadow({ mode: 'closed' });
    shadow.innerHTML =
        '<style>' +
        ':host{all:initial}' +
        '.bar{display:flex;gap:2px;padding:4px;border-radius:10px;background:rgba(28,28,30,.94);' +
        'box-shadow:0 4px 16px rgba(0,0,0,.28);font:500 14px/1 "Noto Sans CJK SC",sans-serif;user-select:none}' +
        'button{all:unset;cursor:default;color:#fff;padding:8px 14px;border-radius:7px;font:inherit}' +
        'button:hover{background:rgba(255,255,255,.16)}' +
        '</style>' +
        '<div class="bar"><button data-action="highlight">划线</button><button data-action="note">笔记</button></div>';
    appendChild.call(docRoot.call(document), host);

    var pending = null; // the message the bar would send

    function hideBar() {
        host.style.display = 'none';
        pending = null;
    }

    function currentSelection() {
        var root = container();
        var sel = window.getSelection();
        if (!root || !sel || sel.rangeCount === 0 || sel.isCollapsed)
            return null;
        var range = sel.getRangeAt(0).cloneRange();
        var whole = docRange.call(document);
        whole.selectNodeContents(root);
        // Only the part inside the article body counts.
        if (range.compareBoundaryPoints(Range.END_TO_START, whole) >= 0
            || range.compareBoundaryPoints(Range.START_TO_END, whole) <= 0)
            return null;
        if (range.compareBoundaryPoints(Range.START_TO_START, whole) < 0)
            range.setStart(whole.startContainer, whole.startOffset);
        if (range.compareBoundaryPoints(Range.END_TO_END, whole) > 0)
            range.setEnd(whole.endContainer, whole.endOffset);
        var text = range.toString();
        if (text.trim() === '')
            return null;
        var gs = globalOf(root, range.startContainer, range.startOffset);
        var ge = globalOf(root, range.endContainer, range.endOffset);
        if (ge <= gs)
            return null;
        var a = fromGlobal(gs, true);
        var b = fromGlobal(ge, false);
        if (!a || !b)
            return null;
        return { range: range, msg: { text: text, s: a[0], so: a[1], e: b[0], eo: b[1] } };
    }

    function updateBar() {
        var found = currentSelection();
        if (!found) {
            hideBar();
            return;
        }
        pending = found.msg;
        var rect = found.range.getBoundingClientRect();
        host.style.display = 'block';
        var barW = host.offsetWidth || 130, barH = host.offsetHeight || 36;
        var top = rect.top - barH - 8;
        if (top < 4)
            top = rect.bottom + 8;
        top = Math.max(4, Math.min(top, window.innerHeight - barH - 4));
        var left = rect.left + rect.width / 2 - barW / 2;
        left = Math.max(4, Math.min(left, window.innerWidth - barW - 4));
        host.style.left = left + 'px';
        host.style.top = top + 'px';
    }

    var barQueued = false;
    function scheduleBar() {
        if (barQueued)
            return;
        barQueued = true;
        requestAnimationFrame(function () {
            barQueued = false;
            updateBar();
        });
    }
    // While the mouse is still dragging out a selection the bar waits for the release.
    var dragging = false;
    listen.call(document, 'mousedown', function (ev) {
        if (ev.button === 0) {
            dragging = true;
            hideBar();
        }
    });
    listen.call(document, 'mouseup', function () {
        dragging = false;
        scheduleBar();
    });
    listen.call(document, 'selectionchange', function () {
        if (!dragging)
            scheduleBar();
    });
    window.addEventListener('resize', scheduleBar);

    // Keeps the selection alive while the bar is pressed.
    shadow.addEventListener('mousedown', function (ev) { ev.preventDefault(); ev.stopPropagation(); });
    shadow.addEventListener('mouseup', function (ev) { ev.stopPropagation(); });
    shadow.addEventListener('click', function (ev) {
        var button = ev.target && ev.target.closest ? ev.target.closest('button') : null;
        if (!button || !pending)
            return;
        var m = pending;
        post('hl', JSON.stringify({ action: button.getAttribute('data-action'), text: m.text,
                                    s: m.s, so: m.so, e: m.e, eo: m.eo }));
        var sel = window.getSelection();
        if (sel)
            sel.removeAllRanges();
        hideBar();
    });

    // ---- drawing -----------------------------------------------------------------------------
    window.__hlApply = function (list) {
        var nodes = clean();
        if (!nodes || !Array.isArray(list))
            return 0;
        var ranges = [];
        for (var i = list.length - 1; i >= 0; i--) { // oldest first: newer marks nest inside
            var h = list[i];
            if (!h || typeof h !== 'object')
                continue;
            var gs = toGlobal(h.s, h.so), ge = toGlobal(h.e, h.eo);
            if (gs < 0 || ge < 0 || gs >= ge)
                continue;
            ranges.push({ gs: gs, ge: ge, id: String(h.id),
                          cls: 'hl-' + (own.call(COLORS, h.color) ? h.color : 'yellow') });
        }
        if (ranges.length === 0)
            return 0;

        // Split the clean nodes once at every boundary; then each piece lies wholly inside or
        // outside every range.
        var cuts = {};
        ranges.forEach(function (r) { cuts[r.gs] = 1; cuts[r.ge] = 1; });
        var points = Object.keys(cuts).map(Number).sort(function (x, y) { return x - y; });
        var pieces = [], starts = [];
        var p = 0;
        for (var k = 0; k < nodes.length; k++) {
            var node = nodes[k], start = cleanStarts[k], end = start + cleanLengths[k];
            while (p < points.length && points[p] <= start)
                p++;
            var q = p;
            var inner = [];
            while (q < points.length && points[q] < end)
                inner.push(points[q++]);
            var at = start;
            for (var c = 0; c < inner.length; c++) {
                var rest = node.splitText(inner[c] - at);
                pieces.push(node); starts.push(at);
                node = rest; at = inner[c];
            }
            pieces.push(node); starts.push(at);
        }

        var drawn = 0;
        ranges.forEach(function (r) {
            var lo = 0, hi = starts.length; // first piece starting at or after r.gs
            while (lo < hi) {
                var mid = (lo + hi) >> 1;
                if (starts[mid] < r.gs) lo = mid + 1; else hi = mid;
            }
            var any = false;
            for (var j = lo; j < pieces.length && starts[j] < r.ge; j++) {
                var piece = pieces[j];
                var parent = piece.parentNode;
                if (!parent || piece.length === 0 || own.call(NO_MARK, nodeName.call(parent)))
                    continue;
                var mark = create('mark');
                mark.className = r.cls;
                mark.setAttribute('data-hl-id', r.id);
                insertBefore.call(parent, mark, piece);
                mark.appendChild(piece);
                any = true;
            }
            if (any)
                drawn++;
        });
        return drawn;
    };

    var stopFlash = null;
    window.__hlScrollTo = function (id) {
        var root = container();
        if (!root)
            return false;
        var sel = 'mark[data-hl-id="' + CSS.escape(String(id)) + '"]';
        var first = root.querySelector(sel);
        if (!first)
            return false;
        first.scrollIntoView({ block: 'center' });
        if (stopFlash)
            stopFlash();
        var old = root.querySelectorAll('mark.hl-flash');
        for (var i = 0; i < old.length; i++)
            old[i].classList.remove('hl-flash');
        var marks = root.querySelectorAll(sel);
        for (var j = 0; j < marks.length; j++)
            marks[j].classList.add('hl-flash');
        stopFlash = later(function () {
            stopFlash = null;
            for (var k = 0; k < marks.length; k++)
                marks[k].classList.remove('hl-flash');
        }, FLASH_MS);
        return true;
    };

    // ---- font size and appearance ------------------------------------------------------------
    var fontStyle = null;
    window.__setFont = function (size) {
        var n = Number(size);
        if (!isFinite(n) || n <= 0)
            return false;
        // After the page's own style sheet: same weight, later wins.
        if (!fontStyle) {
            fontStyle = create('style');
            fontStyle.id = '__hl_font';
        }
        var el = fontStyle;
        appendChild.call(headOrRoot(), el);
        el.textContent =
            '#js_content{font-size:' + n + 'px !important}' +
            '#js_content *{font-size:inherit !important}' +
            '#js_content h1{font-size:1.6em !important}' +
            '#js_content h2{font-size:1.45em !important}' +
            '#js_content h3{font-size:1.32em !important}' +
            '#js_content h4{font-size:1.18em !important}' +
            '#js_content pre,#js_content code{font-size:.92em !important}';
        return true;
    };

    var darkRules = new WeakMap(); // rule -> its media text when first seen
    function collectDarkRules(rules, out) {
        for (var i = 0; i < rules.length; i++) {
            var rule = rules[i];
            if (typeof CSSMediaRule !== 'undefined' && rule instanceof CSSMediaRule) {
                if (!darkRules.has(rule))
                    darkRules.set(rule, rule.media.mediaText);
                if (/prefers-color-scheme\s*:\s*dark/.test(darkRules.get(rule)))
                    out.push(rule);
                collectDarkRules(rule.cssRules, out);
            }
        }
    }
    window.__setScheme = function (scheme) {
        var dark = scheme === 'dark';
        var rules = [];
        var sheets = docSheets.call(document);
        for (var i = 0; i < sheets.length; i++) {
            var sheet = sheets[i];
            try {
                collectDarkRules(sheet.cssRules, rules);
            } catch (e) {
                // A sheet from another origin cannot be read.
            }
        }
        rules.forEach(function (r) { r.media.mediaText = dark ? 'all' : 'not all'; });
        docRoot.call(document).style.colorScheme = dark ? 'dark' : 'light';
        return rules.length;
    };

    // ---- reading position --------------------------------------------------------------------
    var lastReport = 0;
    var reportQueued = false;
    function report() {
        reportQueued = false;
        lastReport = Date.now();
        var body = docBody.call(document);
        var d = body ? body.scrollHeight - window.innerHeight : 0;
        if (!(d > 0))
            return;
        var v = window.scrollY / d;
        if (isFinite(v))
            post('reader', String(v));
    }
    window.addEventListener('scroll', function () {
        if (reportQueued)
            return;
        var wait = lastReport + PROGRESS_MS - Date.now();
        if (wait <= 0) {
            report();
        } else {
            reportQueued = true; // the last position of a burst is still sent
            later(report, wait);
        }
    }, { passive: true });

    clean();
})();
