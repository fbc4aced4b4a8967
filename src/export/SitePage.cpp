// The web page of ExportSite: markup, style and script in one template. Marks filled in by
// ExportSite: @LANG@ (language code), @TITLE@ (HTML text), @TITLEJSON@ and @TEXTS@ (JSON in
// ASCII), @SCRIPTHASH@ (the policy's source for the one inline script, which must hold no mark),
// and the data block. The page must stay ASCII: it is read as windows-1252. The policy lets no
// other script run; the regular-expression search runs in a worker made from a blob.
//
// Searching follows the program's rules (search/SearchEngine.h): wildcards become a regular
// expression ("\" "." "+" escaped, "?" -> ".?", "*" -> ".*", not anchored), plain text is an
// escaped literal, case is ignored, "." matches line breaks; a name matches, or else its comment;
// a disc matches by description or else name; entries below the minimum are not entered, a
// folder that is a hit is not entered; hits come disc after disc, in stored order. Texts that are
// not UTF-8 are matched as the program matches them: the valid UTF-8 stretches each on its own
// (no match crosses a bad byte, "^" only at the very start), and the bytes one character a byte
// with ASCII case folding.

#include "export/SiteExport.h"

namespace tavrel {

// ScriptHashSource takes the first exact "<script>" before "@DATA@" as the inline script, so the
// JSON script elements need their type attribute, and the script's text must never contain
// "</script>". The hash is recomputed from this text on every export, so editing the script needs
// no other step. Nothing after "@DATA@" is filled, and it is written after the data blocks; the
// "data-end" element there is what blockParsed waits for after the last block.
const char* const kSitePageTemplate = R"PAGE(<!DOCTYPE html>
<html lang="@LANG@">
<head>
<meta charset="windows-1252">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src @SCRIPTHASH@; worker-src blob:; style-src 'unsafe-inline'; img-src blob:">
<meta name="generator" content="Tavrel">
<title>@TITLE@</title>
<style>
:root { --accent: #1f5fa8; --line: #d6dce4; --muted: #5b6470; --hit: #fff3c4; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; color: #1b1f24; background: #f6f8fb; }
header { position: sticky; top: 0; z-index: 2; background: var(--accent); color: #fff; padding: .5rem 1rem; }
header h1 { font-size: 1.15rem; margin: 0 0 .4rem; overflow-wrap: anywhere; }
#search { display: flex; flex-wrap: wrap; gap: .4rem .8rem; align-items: center; }
#search label { display: inline-flex; gap: .3rem; align-items: center; }
#q { flex: 1 1 14rem; min-width: 0; font-size: 1rem; padding: .3rem .4rem; }
#search input[type=number] { width: 7rem; }
main { padding: .5rem 1rem 2rem; max-width: 80rem; margin: 0 auto; }
section { background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: .6rem .8rem; margin: .6rem 0; }
h2 { font-size: 1.05rem; margin: .2rem 0 .5rem; overflow-wrap: anywhere; }
.muted, #count { color: var(--muted); }
.error { color: #a01818; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .25rem .5rem; border-bottom: 1px solid var(--line); vertical-align: top; }
td.num, th.num { text-align: right; white-space: nowrap; }
#discs tbody tr { cursor: pointer; }
#discs tbody tr:hover, #discs tbody tr:focus { background: #eaf1fb; outline: none; }
#hit-table { display: grid; grid-template-columns: minmax(6rem, 1fr) minmax(8rem, 2fr) max-content minmax(8rem, 2fr); column-gap: .6rem; }
#hit-head, #results, #results li { display: grid; grid-column: 1 / -1; grid-template-columns: subgrid; }
#hit-head { border-bottom: 2px solid var(--line); padding: 0 .3rem; }
#hit-head button { border: 0; background: none; font: inherit; font-weight: 600; text-align: left; padding: .25rem 0; cursor: pointer; color: inherit; }
#hit-head button.num { text-align: right; }
#hit-head button[aria-sort=ascending]::after { content: " \25B4"; }
#hit-head button[aria-sort=descending]::after { content: " \25BE"; }
#results { list-style: none; padding: 0; margin: 0; }
#results li { padding: .2rem .3rem; border-bottom: 1px solid var(--line); cursor: pointer; }
#results li:hover, #results li:focus { background: #eaf1fb; outline: none; }
#results span { overflow-wrap: anywhere; min-width: 0; }
#results .num { text-align: right; white-space: nowrap; }
.tree, .tree ul { list-style: none; margin: 0; padding-left: 1.1rem; }
.tree { padding-left: 0; }
.row { display: flex; gap: .6rem; align-items: baseline; padding: .05rem .2rem; border-radius: 3px; }
.row .name { flex: 1 1 auto; overflow-wrap: anywhere; }
.row .size, .row .date { color: var(--muted); white-space: nowrap; font-size: .9em; }
.row.target { background: var(--hit); }
.toggle { border: 0; background: none; padding: 0 .2rem; font: inherit; cursor: pointer; width: 1.4rem; text-align: center; }
.toggle:focus, button:focus, input:focus, select:focus { outline: 2px solid #f0b400; }
.leaf { display: inline-block; width: 1.4rem; }
.comment { color: var(--muted); font-style: italic; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: .15rem .8rem; margin: .3rem 0; }
dt { color: var(--muted); }
dd { margin: 0; overflow-wrap: anywhere; }
#logo { max-width: 12rem; max-height: 12rem; float: right; margin: 0 0 .5rem .8rem; }
#descr { white-space: pre-wrap; overflow-wrap: anywhere; }
@media (max-width: 40rem) {
  header { position: static; }
  main { padding: .3rem; }
  section { padding: .5rem; }
  #hit-table, #results { display: block; }
  #hit-head { display: none; }
  #results li { grid-template-columns: 1fr auto; }
  #results li .disc, #results li .path { grid-column: 1 / -1; font-size: .85em; color: var(--muted); }
  #discs .wide { display: none; }
  .row .date { display: none; }
  #logo { float: none; display: block; }
}
</style>
</head>
<body>
<header>
<h1 id="title">@TITLE@</h1>
<form id="search" role="search" autocomplete="off">
<input id="q" type="search" spellcheck="false" aria-label="search">
<select id="type"><option value="wildcard"></option><option value="regex"></option><option value="plain"></option></select>
<label><span id="l-min"></span><input id="min" type="number" min="1" max="2147483647" step="1"><select id="min-unit"><option value="b"></option><option value="k"></option><option value="m"></option></select></label>
<label><span id="l-max"></span><input id="max" type="number" min="1" max="2147483647" step="1"><select id="max-unit"><option value="b"></option><option value="k"></option><option value="m"></option></select></label>
</form>
</header>
<main>
<p id="status" role="status"></p>
<noscript><p>JavaScript is needed to show this catalogue.</p></noscript>
<section id="hits" hidden><p id="count" aria-live="polite"></p><div id="hit-table"><div id="hit-head"></div><ol id="results"></ol></div></section>
<section id="disc-list" hidden><h2 id="h-discs"></h2><div class="scroll"><table id="discs"><thead><tr id="disc-head"></tr></thead><tbody></tbody></table></div></section>
<section id="disc" hidden>
<button id="back" type="button"></button>
<img id="logo" alt="" hidden>
<h2 id="disc-name"></h2>
<dl id="disc-fields"></dl>
<p id="descr"></p>
<h2 id="h-content"></h2>
<p id="unread" class="error" hidden></p>
<ul id="tree" class="tree" role="tree"></ul>
</section>
</main>
<script type="application/json" id="texts">@TEXTS@</script>
<script type="application/json" id="page-title">@TITLEJSON@</script>
<script type="application/json" id="index">@INDEX@</script>
<script>
"use strict";
(function () {
const $ = (id) => document.getElementById(id);
const T = JSON.parse($("texts").textContent);
const LANG = document.documentElement.lang || "en";
const PAGE = 500; // rows shown at once in a folder
let DISCS = [];

function fmt(s, ...args) { let i = 0; return String(s).replace(/%[ds]/g, () => String(args[i++])); }
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = text;
  return e;
}
const LOCALE = (() => { try { return new Intl.NumberFormat(LANG) && LANG; } catch (e) { return undefined; } })();
const NUMBER = new Intl.NumberFormat(LOCALE);
const DATETIME = new Intl.DateTimeFormat(LOCALE, { dateStyle: "short", timeStyle: "short" });
const DAY = new Intl.DateTimeFormat(LOCALE, { timeZone: "UTC" });
function size(n) { return NUMBER.format(n); }
function dosDate(p) {
  if (!p) return "";
  const d = new Date(1980 + (p >>> 25), ((p >>> 21) & 15) - 1, (p >>> 16) & 31, (p >>> 11) & 31, (p >>> 5) & 63, (p & 31) * 2);
  return isNaN(d) ? "" : DATETIME.format(d);
}
function dayDate(days) {
  if (days === null || days === undefined) return "";
  const d = new Date(Date.UTC(1899, 11, 30) + Math.floor(days) * 86400000);
  return isNaN(d) ? "" : DAY.format(d);
}
function status(text, error) { const s = $("status"); s.textContent = text || ""; s.className = error ? "error" : "muted"; }

// ---- The data block: windows-1252 characters back to bytes, then inflate.
const HIGH = [0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160, 0x2039, 0x152, 0x8D, 0x17D, 0x8F,
  0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178];
function blockBytes(s) {
  const back = new Map();
  HIGH.forEach((c, i) => back.set(c, 0x80 + i));
  const out = new Uint8Array(s.length);
  const esc = [0, 13, 60, 61];
  let o = 0;
  for (let i = 0; i < s.length; i++) {
    let c = s.charCodeAt(i);
    if (c === 61) c = esc[s.charCodeAt(++i) - 48];
    else if (c >= 0x80 && (c < 0xA0 || c > 0xFF)) c = back.get(c);
    out[o++] = c;
  }
  return out.subarray(0, o);
}
// A disc's block is complete once the element after it exists.
function blockParsed(k) {
  return new Promise((done) => {
    const check = () => {
      if ($("d" + (k + 1)) || $("data-end") || document.readyState !== "loading") done();
      else setTimeout(check, 15);
    };
    check();
  });
}
function discBytes(d) {
  if (!d.bytes) {
    d.bytes = blockParsed(d.block).then(() => {
      const e = $("d" + d.block);
      const packed = blockBytes(e.textContent);
      e.textContent = ""; // the unpacked bytes are kept instead
      return unpack(packed);
    });
  }
  return d.bytes;
}
// A small inflate for browsers without DecompressionStream: the zlib stream's deflate data, as RFC
// 1951 describes it (canonical Huffman codes decoded a bit at a time; slow but small).
function inflate(src) {
  const LBASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
  const LEXT = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  const DBASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
  const DEXT = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
  const ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
  let pos = 2, buf = 0, cnt = 0, out = new Uint8Array(src.length * 3 + 1024), n = 0;
  const fail = () => { throw new Error("damaged data"); };
  const room = (k) => { if (n + k > out.length) { const o = new Uint8Array(Math.max(out.length * 2, n + k)); o.set(out.subarray(0, n)); out = o; } };
  const bits = (k) => {
    while (cnt < k) { if (pos >= src.length) fail(); buf |= src[pos++] << cnt; cnt += 8; }
    const v = buf & ((1 << k) - 1); buf >>>= k; cnt -= k; return v;
  };
  const build = (lengths) => {
    const count = new Uint16Array(16), symbol = new Uint16Array(lengths.length), offs = new Uint16Array(16);
    for (let i = 0; i < lengths.length; i++) count[lengths[i]]++;
    count[0] = 0;
    for (let i = 1; i < 16; i++) offs[i] = offs[i - 1] + count[i - 1];
    for (let i = 0; i < lengths.length; i++) if (lengths[i]) symbol[offs[lengths[i]]++] = i;
    return { count, symbol };
  };
  const decode = (h) => {
    let code = 0, first = 0, index = 0;
    for (let len = 1; len < 16; len++) {
      code |= bits(1);
      const c = h.count[len];
      if (code - c < first) return h.symbol[index + (code - first)];
      index += c; first = (first + c) << 1; code <<= 1;
    }
    return fail();
  };
  let fixedLit = null, fixedDist = null, last;
  do {
    last = bits(1);
    const type = bits(2);
    if (type === 0) {
      buf = 0; cnt = 0;
      if (pos + 4 > src.length) fail();
      const len = src[pos] | (src[pos + 1] << 8);
      pos += 4;
      if (pos + len > src.length) fail();
      room(len); out.set(src.subarray(pos, pos + len), n); n += len; pos += len;
      continue;
    }
    let lit, dist;
    if (type === 1) {
      if (!fixedLit) {
        const l = new Uint8Array(288);
        l.fill(8, 0, 144); l.fill(9, 144, 256); l.fill(7, 256, 280); l.fill(8, 280, 288);
        fixedLit = build(l); fixedDist = build(new Uint8Array(30).fill(5));
      }
      lit = fixedLit; dist = fixedDist;
    } else if (type === 2) {
      const nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
      const cl = new Uint8Array(19);
      for (let i = 0; i < ncode; i++) cl[ORDER[i]] = bits(3);
      const lencode = build(cl), ls = new Uint8Array(nlen + ndist);
      for (let i = 0; i < nlen + ndist;) {
        const sym = decode(lencode);
        if (sym < 16) { ls[i++] = sym; continue; }
        let len = 0, rep;
        if (sym === 16) { if (i === 0) fail(); len = ls[i - 1]; rep = 3 + bits(2); }
        else if (sym === 17) rep = 3 + bits(3);
        else rep = 11 + bits(7);
        if (i + rep > nlen + ndist) fail();
        while (rep--) ls[i++] = len;
      }
      lit = build(ls.subarray(0, nlen)); dist = build(ls.subarray(nlen));
    } else fail();
    for (;;) {
      let sym = decode(lit);
      if (sym < 256) { room(1); out[n++] = sym; }
      else if (sym === 256) break;
      else {
        sym -= 257;
        if (sym >= 29) fail();
        const len = LBASE[sym] + bits(LEXT[sym]);
        const ds = decode(dist);
        if (ds >= 30) fail();
        const d = DBASE[ds] + bits(DEXT[ds]);
        if (d > n) fail();
        room(len);
        for (let k = 0; k < len; k++, n++) out[n] = out[n - d];
      }
    }
  } while (!last);
  return out.subarray(0, n);
}
async function unpack(bytes) {
  if (typeof DecompressionStream !== "function") return inflate(bytes);
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

class Reader {
  constructor(d, p) { this.d = d; this.p = p; }
  v() { let x = 0, m = 1, b; do { b = this.d[this.p++]; x += (b & 127) * m; m *= 128; } while (b & 128); return x; }
  take(n) { const s = this.d.subarray(this.p, this.p + n); this.p += n; return s; }
}

// A disc's tree, unpacked on first use.
async function treeOf(d) {
  if (d.t !== undefined) return d.t;
  if (!d.tree) return (d.t = null);
  const data = await discBytes(d);
  if (d.t !== undefined) return d.t;
  const r = new Reader(data, d.tree[0]);
  const nt = r.v(), lens = new Array(nt);
  for (let i = 0; i < nt; i++) lens[i] = r.v();
  const all = new TextDecoder("utf-8", { ignoreBOM: true }).decode(r.take(r.v()));
  const texts = new Array(nt);
  for (let i = 0, o = 0; i < nt; i++) { texts[i] = all.slice(o, o + lens[i]); o += lens[i]; }
  const raw = new Map();
  for (let k = r.v(); k > 0; k--) { const i = r.v(); raw.set(i, r.take(r.v())); }
  const n = r.v();
  const flags = r.take(n), end = new Int32Array(n), parent = new Int32Array(n);
  for (let i = 0; i < n; i++) end[i] = (flags[i] & 1) ? i + 1 + r.v() : i + 1;
  const name = new Uint32Array(n);
  for (let i = 0; i < n; i++) name[i] = r.v();
  const sz = new Float64Array(n);
  for (let i = 0; i < n; i++) if ((flags[i] & 3) !== 1) sz[i] = r.v();
  let time = null;
  if (r.v() === 1) {
    const b = r.take(4 * n);
    time = new Uint32Array(n);
    for (let i = 0; i < n; i++) time[i] = (b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | b[4 * i + 3] << 24) >>> 0;
  }
  const comment = new Int32Array(n).fill(-1);
  for (let i = 0; i < n; i++) if (flags[i] & 4) comment[i] = r.v();
  const stack = [];
  for (let i = 0; i < n; i++) {
    while (stack.length && end[stack[stack.length - 1]] <= i) stack.pop();
    parent[i] = stack.length ? stack[stack.length - 1] : -1;
    if (flags[i] & 1) stack.push(i);
  }
  for (let i = n - 1; i >= 0; i--) { const p = parent[i]; if (p >= 0 && !(flags[p] & 2)) sz[p] += sz[i]; }
  return (d.t = { n, texts, raw, flags, end, parent, name, size: sz, time, comment });
}
function pathOf(t, i) {
  const parts = [];
  for (let p = t.parent[i]; p >= 0; p = t.parent[p]) parts.push(t.texts[t.name[p]] + "/");
  return parts.reverse().join("");
}

// ---- Matching, as the program matches.
function utf8Bytes(s) { return new TextEncoder().encode(s); }
function byteString(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 4096)
    s += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + 4096), (b) => b < 128 ? b : 0xE000 + b));
  return s;
}
function wildcardToRegExpr(t) {
  return t.replace(/\\/g, "\\\\").replace(/\./g, "\\.").replace(/\?/g, ".?").replace(/\*/g, ".*").replace(/\+/g, "\\+");
}
// The valid UTF-8 stretches of bytes, with whether each starts the text and ends it.
function utf8Runs(b) {
  const runs = [];
  let start = 0, i = 0;
  const dec = new TextDecoder("utf-8", { ignoreBOM: true });
  const cut = (stop, next) => { if (stop > start) runs.push({ s: dec.decode(b.subarray(start, stop)), first: start === 0, last: stop === b.length }); start = next; };
  while (i < b.length) {
    const c = b[i];
    let n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    let ok = n >= 0 && i + n < b.length;
    if (ok && n > 0) {
      let cp = c & (0x3F >> n);
      for (let k = 1; k <= n; k++) { if ((b[i + k] & 0xC0) !== 0x80) { ok = false; break; } cp = cp * 64 + (b[i + k] & 0x3F); }
      if (ok && ((n === 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n === 3 && (cp < 0x10000 || cp > 0x10FFFF)))) ok = false;
    }
    if (ok) i += n + 1; else { cut(i, i + 1); i++; }
  }
  cut(b.length, b.length);
  return runs;
}
// The expression for texts read one character a byte: characters outside ASCII become their
// UTF-8 bytes, and \xHH from 80 up the byte HH.
function byteSource(src) {
  const cps = Array.from(src);
  let out = "";
  for (let i = 0; i < cps.length; i++) {
    const c = cps[i];
    if (c === "\\" && i + 1 < cps.length) {
      const m = /^x([0-9a-fA-F]{2})$/.exec(cps.slice(i + 1, i + 4).join(""));
      if (m && parseInt(m[1], 16) >= 0x80) { out += "\\u" + (0xE000 + parseInt(m[1], 16)).toString(16); i += 3; continue; }
      out += c;
      out += byteString(utf8Bytes(cps[++i]));
      continue;
    }
    out += byteString(utf8Bytes(c));
  }
  return out;
}
// Whether a text matches, not where: with "." matching everything, an unanchored ".*" at either
// end of the expression changes nothing, and dropping it spares the engine quadratic work on the
// texts that do not match ("*.mp3" becomes "\.mp3"). Not done across a top-level "|".
function trimStars(src) {
  let depth = 0, inClass = false;
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (c === "\\") i++;
    else if (inClass) { if (c === "]") inClass = false; }
    else if (c === "[") inClass = true;
    else if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "|" && depth === 0) return src;
  }
  let s = src;
  while (s.startsWith(".*") && !"?+*{".includes(s.charAt(2))) s = s.slice(2);
  const escaped = (k) => { let n = 0; while (k > 0 && s[k - 1] === "\\") { n++; k--; } return n % 2 === 1; };
  while (s.endsWith(".*") && !escaped(s.length - 2)) s = s.slice(0, -2);
  return s;
}
// A wildcard is the expression above, but it must not take the engine's backtracking time: "?" is
// an optional character and the match is not anchored, so a run of "?" and "*" holding a "*" is
// one "*" and a run of "?" at either end is nothing; what is left runs as an expression when it
// is at most one stretch of characters, and otherwise on globTest, which reads the text once.
// Wildcards holding other expression characters stay expressions (in the worker's time limit).
function globPlan(text) {
  if (/[\[\](){}|^$]/.test(text)) return null;
  const cps = Array.from(text);
  let out = "";
  for (let i = 0; i < cps.length;) {
    if (cps[i] !== "?" && cps[i] !== "*") { out += cps[i++]; continue; }
    let j = i, star = false;
    for (; j < cps.length && (cps[j] === "?" || cps[j] === "*"); j++) star = star || cps[j] === "*";
    if (star) out += "*";
    else if (i > 0 && j < cps.length) out += cps.slice(i, j).join("");
    i = j;
  }
  const stretches = out.split("*").filter((x) => x !== "");
  return { text: out, automaton: stretches.length > 1 || stretches.some((x) => x.includes("?")) };
}
// The places of a wildcard: 1 "?", 2 "*", else a test of one character. bytes: for texts read one
// character a byte: the pattern's characters outside ASCII become their UTF-8 bytes, and case is
// folded in ASCII only; otherwise case is folded as the "iu" expressions fold it.
function globTokens(text, bytes) {
  const toks = [];
  const one = (c) => {
    if (bytes) {
      const low = c.toLowerCase();
      return c.charCodeAt(0) < 128 && low !== c.toUpperCase() ? (ch) => ch.toLowerCase() === low && ch.charCodeAt(0) < 128 : (ch) => ch === c;
    }
    const re = new RegExp("^" + c.replace(/[\\^$.*+?()[\]{}|\/]/g, "\\$&") + "$", "iu"), seen = new Map();
    return (ch) => {
      if (ch === c) return true;
      let v = seen.get(ch);
      if (v === undefined) { v = re.test(ch); seen.set(ch, v); }
      return v;
    };
  };
  for (const c of Array.from(text)) {
    if (c === "?") toks.push(1);
    else if (c === "*") toks.push(2);
    else if (bytes && c.codePointAt(0) >= 128) { for (const b of utf8Bytes(c)) toks.push(one(String.fromCharCode(0xE000 + b))); }
    else toks.push(one(c));
  }
  return toks;
}
// Whether the wildcard's places accept somewhere in s: the set of places reached after each
// character, so time is the text's length times the pattern's.
function globTest(toks, s) {
  const m = toks.length;
  let cur = new Uint8Array(m + 1), next = new Uint8Array(m + 1);
  const close = (set) => { for (let j = 0; j < m; j++) if (set[j] && typeof toks[j] === "number") set[j + 1] = 1; return set[m] === 1; };
  cur[0] = 1;
  if (close(cur)) return true;
  for (const ch of s) {
    next.fill(0);
    next[0] = 1;
    for (let j = 0; j < m; j++) {
      if (!cur[j]) continue;
      const t = toks[j];
      if (t === 2) next[j] = 1;
      if (t === 1 || t === 2 ? t === 1 : t(ch)) next[j + 1] = 1;
    }
    if (close(next)) return true;
    const x = cur; cur = next; next = x;
  }
  return false;
}
function makeMatcher(text, type) {
  if (text === "") type = "plain";
  if (type === "plain" && text === "") return { all: true, test: () => true };
  const plan = type === "wildcard" ? globPlan(text) : null;
  if (plan && plan.automaton) {
    const toks = globTokens(plan.text, false), byteToks = globTokens(plan.text, true);
    const m = {
      all: false,
      test(shown, raw) {
        if (!raw) return globTest(toks, shown);
        for (const run of utf8Runs(raw)) if (globTest(toks, run.s)) return true;
        return globTest(byteToks, byteString(raw));
      },
    };
    m.empty = m.test("", null);
    return m;
  }
  const src = type === "plain" ? text.replace(/[\\^$.*+?()[\]{}|\/]/g, "\\$&") : type === "wildcard" ? wildcardToRegExpr(plan ? plan.text : text) : text;
  let re;
  try { re = new RegExp(src, "isu"); } catch (e) { re = new RegExp(src, "is"); } // raises for a bad pattern
  try { re = new RegExp(trimStars(src), re.flags); } catch (e) { /* keep it whole */ }
  const reG = new RegExp(re.source, re.flags + "g");
  let bytesRe = null;
  try { bytesRe = new RegExp(byteSource(trimStars(src)), "is"); } catch (e) { bytesRe = null; }
  const m = {
    all: false,
    // shown: the text as shown; raw: its stored bytes when they are not UTF-8
    test(shown, raw) {
      if (!raw) return re.test(shown);
      for (const run of utf8Runs(raw)) {
        if (run.first) { if (re.test(run.s)) return true; continue; }
        reG.lastIndex = 1; // "^" never matches inside the text
        if (reG.exec("\uFFFF" + run.s)) return true;
      }
      return bytesRe !== null && bytesRe.test(byteString(raw));
    },
  };
  m.empty = m.test("", null);
  return m;
}
function rawBytes(s) { if (s === null || s === undefined) return null; const b = new Uint8Array(s.length); for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i); return b; }

// ---- Matching runs in a worker made from a blob, so that the page answers while it runs and an
// expression that runs away is stopped: a request that takes longer than LIMIT_MS ends the
// worker. A browser without workers matches here.
const LIMIT_MS = 4000;
function workerMain() {
  const sets = new Map();
  onmessage = (e) => {
    const q = e.data;
    if (q.texts) { sets.set(q.key, { texts: q.texts, raw: q.raw }); return; }
    const set = sets.get(q.key);
    let m;
    try { m = makeMatcher(q.q, q.type); } catch (err) { postMessage({ id: q.id, error: String(err && err.message) }); return; }
    const hits = new Uint8Array(set.texts.length);
    for (let k = 0; k < hits.length; k++) if (m.all || m.test(set.texts[k], set.raw.get(k))) hits[k] = 1;
    postMessage({ id: q.id, hits, empty: !!m.empty }, [hits.buffer]);
  };
}
const WORKER_SOURCE = "\"use strict\";\n" + [utf8Bytes, byteString, wildcardToRegExpr, utf8Runs, byteSource, trimStars,
  globPlan, globTokens, globTest, makeMatcher].map(String).join("\n") + "\n(" + String(workerMain) + ")();\n";
// pending: requests not answered yet; pendingRegex: those of regular expressions, which may run
// without end (wildcards and plain text end soon: a new search waits for them rather than send
// every text again to a new worker).
let worker = null, workerUrl = null, workerSets = null, pending = 0, pendingRegex = 0, noWorker = false, nextAsk = 0;
function dropWorker() {
  if (worker) worker.terminate();
  if (workerUrl) URL.revokeObjectURL(workerUrl);
  worker = null; workerUrl = null; workerSets = null; pending = 0; pendingRegex = 0;
}
function startWorker() {
  if (worker || noWorker) return worker;
  try {
    workerUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: "text/javascript" }));
    worker = new Worker(workerUrl);
    workerSets = new Set();
  } catch (e) { noWorker = true; dropWorker(); }
  return worker;
}
// Which texts of a set match: { hits: Uint8Array, empty }, { error }, { late: true } when the
// worker took too long, or null when there is no worker (the caller matches).
function matchSet(key, texts, raw, f) {
  const w = startWorker();
  if (!w) return Promise.resolve(null);
  if (!workerSets.has(key)) { w.postMessage({ key, texts, raw }); workerSets.add(key); }
  const id = ++nextAsk, regex = f.type === "regex";
  pending++;
  if (regex) pendingRegex++;
  return new Promise((done) => {
    const end = (value) => {
      clearTimeout(timer);
      w.removeEventListener("message", onMessage);
      w.removeEventListener("error", onError);
      if (worker === w) { pending--; if (regex) pendingRegex--; }
      done(value);
    };
    const onMessage = (e) => { if (e.data.id === id) end(e.data); };
    const onError = (e) => { e.preventDefault(); if (worker === w) { noWorker = true; dropWorker(); } end(null); };
    const timer = setTimeout(() => { if (worker === w) dropWorker(); end({ late: true }); }, LIMIT_MS);
    w.addEventListener("message", onMessage);
    w.addEventListener("error", onError);
    w.postMessage({ id, key, q: f.q, type: f.type });
  });
}
function discTexts() {
  const texts = [], raw = new Map();
  DISCS.forEach((d, i) => {
    texts.push(d.descr, d.name);
    if (d.descrRaw) raw.set(2 * i, rawBytes(d.descrRaw));
    if (d.nameRaw) raw.set(2 * i + 1, rawBytes(d.nameRaw));
  });
  return { texts, raw };
}

// ---- Disc list and disc view.
function discList() {
  $("h-discs").textContent = T.discs;
  const head = $("disc-head");
  const cols = [[T.number, "num"], [T.discName, ""], [T.category, "wide"], [T.media, "wide"], [T.colSize, "num"], [T.created, "wide"], [T.holder, "wide"], [T.return, "wide"]];
  for (const [text, cls] of cols) head.appendChild(el("th", cls === "num" ? "num" : cls, text));
  const body = $("discs").tBodies[0];
  DISCS.forEach((d, i) => {
    const tr = el("tr");
    tr.tabIndex = 0;
    tr.dataset.disc = d.name;
    tr.appendChild(el("td", "num", String(d.number)));
    tr.appendChild(el("td", "", d.name));
    tr.appendChild(el("td", "wide", categoryText(d)));
    tr.appendChild(el("td", "wide", d.media));
    tr.appendChild(el("td", "num", size(d.size)));
    tr.appendChild(el("td", "wide", dosDate(d.created)));
    tr.appendChild(el("td", "wide", d.holder));
    tr.appendChild(el("td", "wide", dayDate(d.ret)));
    tr.addEventListener("click", () => openDisc(i));
    tr.addEventListener("keydown", (e) => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); openDisc(i); } });
    body.appendChild(tr);
  });
  $("disc-list").hidden = false;
}
function categoryText(d) { const c = T["cat" + d.cat] || d.catName || ""; return d.sub ? c + " / " + d.sub : c; }

let view = null; // the disc shown: { index, items: Map(record -> li) }
async function openDisc(i) {
  const d = DISCS[i];
  view = { index: i, items: new Map() };
  $("disc-list").hidden = true;
  $("disc").hidden = false;
  $("disc-name").textContent = d.name;
  const dl = $("disc-fields");
  dl.textContent = "";
  const fields = [[T.number, String(d.number)], [T.category, categoryText(d)], [T.media, d.media], [T.colSize, size(d.size)],
    [T.created, dosDate(d.created)], [T.author, d.author], [T.label, d.label], [T.serial, d.serial],
    [T.holder, d.holder], [T.return, dayDate(d.ret)]];
  for (const [k, v] of fields) { if (!v) continue; dl.appendChild(el("dt", "", k)); dl.appendChild(el("dd", "", v)); }
  $("descr").textContent = d.descr;
  const logo = $("logo");
  if (d.logo) {
    const data = await discBytes(d);
    if (!d.logoUrl) d.logoUrl = URL.createObjectURL(new Blob([data.subarray(d.logo[0], d.logo[0] + d.logo[1])], { type: "image/jpeg" }));
    logo.src = d.logoUrl; logo.hidden = false;
  } else { logo.removeAttribute("src"); logo.hidden = true; }
  $("h-content").textContent = T.content + (d.entries ? " (" + fmt(T.entries, size(d.entries)) + ")" : "");
  $("unread").hidden = !d.unread;
  $("unread").textContent = T.unread;
  const tree = $("tree");
  tree.textContent = "";
  tree.dataset.disc = d.name;
  const t = await treeOf(d);
  if (t && view && view.index === i) fillList(tree, t, -1, -1);
}
function childrenOf(t, f) { const out = []; for (let c = f + 1, e = f < 0 ? t.n : t.end[f]; c < e; c = t.end[c]) out.push(c); return out; }
// Shows the entries of folder f (-1: the top) in ul, PAGE at a time, at least up to record upTo.
function fillList(ul, t, f, upTo) {
  const kids = ul.kids || (ul.kids = childrenOf(t, f));
  let from = ul.shown || 0;
  let to = Math.min(kids.length, from + PAGE);
  if (upTo >= 0) { const at = kids.indexOf(upTo); if (at >= to) to = Math.min(kids.length, at + PAGE); }
  if (ul.moreItem) { ul.moreItem.remove(); ul.moreItem = null; }
  const frag = document.createDocumentFragment();
  for (let k = from; k < to; k++) frag.appendChild(entryItem(t, kids[k]));
  ul.appendChild(frag);
  ul.shown = to;
  if (to < kids.length) {
    const li = el("li"), b = el("button", "", T.more + " (" + size(kids.length - to) + ")");
    b.type = "button";
    b.addEventListener("click", () => { fillList(ul, t, f, -1); });
    li.appendChild(b); ul.appendChild(li); ul.moreItem = li;
  }
}
function entryItem(t, i) {
  const li = el("li");
  li.setAttribute("role", "treeitem");
  const row = el("div", "row");
  const folder = (t.flags[i] & 1) !== 0;
  const name = t.texts[t.name[i]];
  li.dataset.name = name;
  if (folder) {
    const b = el("button", "toggle", "\u25B8");
    b.type = "button";
    b.setAttribute("aria-expanded", "false");
    b.setAttribute("aria-label", name);
    b.addEventListener("click", () => toggle(li, t, i));
    row.appendChild(b);
  } else row.appendChild(el("span", "leaf"));
  row.appendChild(el("span", "name", name + (folder ? "/" : "")));
  if (t.flags[i] & 2) row.appendChild(el("span", "comment", T.archive));
  if (t.comment[i] >= 0) row.appendChild(el("span", "comment", t.texts[t.comment[i]]));
  row.appendChild(el("span", "size", size(t.size[i])));
  if (t.time) row.appendChild(el("span", "date", dosDate(t.time[i])));
  li.appendChild(row);
  view.items.set(i, li);
  return li;
}
function toggle(li, t, i, open) {
  const b = li.firstChild.firstChild;
  let ul = li.querySelector(":scope > ul");
  const isOpen = ul && !ul.hidden;
  if (open === undefined) open = !isOpen;
  if (open && !ul) { ul = el("ul"); ul.setAttribute("role", "group"); li.appendChild(ul); fillList(ul, t, i, -1); }
  if (ul) ul.hidden = !open;
  b.textContent = open ? "\u25BE" : "\u25B8";
  b.setAttribute("aria-expanded", open ? "true" : "false");
  return ul;
}
// Opens the disc and every folder above record i, and marks it.
async function reveal(di, i) {
  if (!view || view.index !== di) await openDisc(di);
  const d = DISCS[di], t = await treeOf(d);
  for (const old of document.querySelectorAll(".row.target")) old.classList.remove("target");
  if (i < 0 || !t) { $("disc").scrollIntoView(); return; }
  const chain = [];
  for (let p = i; p >= 0; p = t.parent[p]) chain.push(p);
  chain.reverse();
  let ul = $("tree");
  for (let k = 0; k < chain.length; k++) {
    if (!view.items.has(chain[k])) fillList(ul, t, k === 0 ? -1 : chain[k - 1], chain[k]);
    const li = view.items.get(chain[k]);
    if (k === chain.length - 1) {
      const row = li.firstChild;
      row.classList.add("target");
      row.tabIndex = -1;
      li.scrollIntoView({ block: "center" });
      row.focus({ preventScroll: true });
      break;
    }
    ul = toggle(li, t, chain[k], true);
  }
}

// ---- Search as you type.
let searchRun = 0;
const yieldNow = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
function limit(value, unit) {
  const n = Number(value);
  if (value === "" || !Number.isInteger(n) || n < 1 || n > 2147483647) return null;
  return n * (unit === "m" ? 1048576 : unit === "k" ? 1024 : 1);
}
function readForm() {
  return { q: $("q").value, type: $("type").value, min: limit($("min").value, $("min-unit").value), max: limit($("max").value, $("max-unit").value) };
}
function writeHash() {
  const p = new URLSearchParams();
  const f = readForm();
  if (f.q) p.set("q", f.q);
  if (f.type !== "wildcard") p.set("type", f.type);
  if (f.min !== null) p.set("min", $("min").value + ($("min-unit").value === "b" ? "" : $("min-unit").value));
  if (f.max !== null) p.set("max", $("max").value + ($("max-unit").value === "b" ? "" : $("max-unit").value));
  const h = p.toString();
  try { history.replaceState(null, "", h ? "#" + h : location.pathname + location.search); } catch (e) { /* file:// in some browsers */ }
}
function setLimit(which, text) {
  const m = /^\s*(\d+)\s*([bkm]?)\s*$/i.exec(text || "");
  $(which).value = m ? m[1] : "";
  $(which + "-unit").value = m && m[2] ? m[2].toLowerCase() : "b";
}
function readHash() {
  const p = new URLSearchParams(location.hash.replace(/^#/, ""));
  $("q").value = p.get("q") || "";
  const type = p.get("type");
  $("type").value = type === "regex" || type === "plain" ? type : "wildcard";
  setLimit("min", p.get("min"));
  setLimit("max", p.get("max"));
}
function hitItem(d, di, name, i, sz, path, order) {
  const li = el("li");
  li.order = order;
  li.sz = sz;
  li.tabIndex = 0;
  li.dataset.name = name;
  li.dataset.disc = d.name;
  li.dataset.path = path;
  li.dataset.size = String(sz);
  if (i < 0) li.dataset.kind = "disc";
  li.appendChild(el("span", "disc", d.name));
  li.appendChild(el("span", "name", name));
  li.appendChild(el("span", "size num", size(sz)));
  li.appendChild(el("span", "path", path));
  li.di = di;
  li.rec = i;
  return li;
}
// The hits' order: the search's own (disc after disc, stored order) or a column's, chosen by a
// click on its header (again: the other way, a third time: the search's order again).
let sortBy = null; // { key, desc }
const COLLATE = new Intl.Collator(LOCALE, { numeric: true });
function sortHits() {
  const results = $("results"), items = Array.from(results.children);
  if (!sortBy) items.sort((a, b) => a.order - b.order);
  else {
    const k = sortBy.key, dir = sortBy.desc ? -1 : 1;
    items.sort((a, b) => (k === "size" ? a.sz - b.sz : COLLATE.compare(a.dataset[k], b.dataset[k])) * dir || a.order - b.order);
  }
  const frag = document.createDocumentFragment();
  for (const li of items) frag.appendChild(li);
  results.appendChild(frag);
  for (const b of $("hit-head").children)
    b.setAttribute("aria-sort", sortBy && sortBy.key === b.dataset.key ? (sortBy.desc ? "descending" : "ascending") : "none");
}
function hitHead() {
  const head = $("hit-head");
  for (const [text, key] of [[T.colDisc, "disc"], [T.colName, "name"], [T.colSize, "size"], [T.colPath, "path"]]) {
    const b = el("button", key === "size" ? "num" : "", text);
    b.type = "button";
    b.dataset.key = key;
    b.setAttribute("aria-sort", "none");
    b.addEventListener("click", () => {
      sortBy = !sortBy || sortBy.key !== key ? { key, desc: false } : !sortBy.desc ? { key, desc: true } : null;
      sortHits();
    });
    head.appendChild(b);
  }
}
// One listener for every hit.
function hitEvents() {
  const results = $("results");
  const hitOf = (e) => { const li = e.target.closest("#results > li"); return li && li.di !== undefined ? li : null; };
  results.addEventListener("click", (e) => { const li = hitOf(e); if (li) reveal(li.di, li.rec); });
  results.addEventListener("keydown", (e) => {
    const li = hitOf(e);
    if (!li) return;
    if (e.key === "Enter") { e.preventDefault(); reveal(li.di, li.rec); }
    else if (e.key === "ArrowDown" && li.nextElementSibling) { e.preventDefault(); li.nextElementSibling.focus(); }
    else if (e.key === "ArrowUp") { e.preventDefault(); (li.previousElementSibling || $("q")).focus(); }
  });
}
async function search() {
  const run = ++searchRun;
  if (pendingRegex > 0) dropWorker(); // an expression of the last search may never end
  const f = readForm();
  const results = $("results");
  results.textContent = "";
  results.dataset.state = "running";
  if (f.q === "" && f.min === null && f.max === null) {
    $("hits").hidden = true;
    results.dataset.state = "done";
    results.dataset.count = "0";
    return;
  }
  $("hits").hidden = false;
  const fail = (text) => {
    $("count").textContent = text;
    $("count").className = "error";
    results.dataset.state = "error";
    results.dataset.count = "0";
  };
  let m;
  try { m = makeMatcher(f.q, f.type); } catch (e) { fail(fmt(T.bad_pattern, e.message)); return; }
  $("count").className = "";
  $("count").textContent = T.searching;
  const min = f.min === null ? -1 : f.min, max = f.max === null ? Infinity : f.max;
  let found = 0, frag = document.createDocumentFragment(), deadline = performance.now() + 40;
  // The first screenful of hits goes up at once; the rest waits for the end of the search and
  // goes up in one step, since every frame drawn while a long list grows costs more.
  const flush = (last) => {
    if (last || results.childElementCount < 300) { results.appendChild(frag); frag = document.createDocumentFragment(); }
    $("count").textContent = fmt(T.found, found);
  };
  const pause = async () => { flush(); await yieldNow(); deadline = performance.now() + 40; return run === searchRun; };
  // The texts of a set that match, from the worker; false when the search is over.
  const ask = async (key, texts, raw) => {
    if (m.all) return { all: true };
    const r = await matchSet(key, texts, raw, f);
    if (run !== searchRun) return false;
    if (r && r.late) { fail(fmt(T.too_long, LIMIT_MS / 1000)); return false; }
    if (r && r.error !== undefined) { fail(fmt(T.bad_pattern, r.error)); return false; }
    return r;
  };
  const discs = discTexts();
  const discHits = await ask("discs", discs.texts, discs.raw);
  if (discHits === false) return;
  for (let di = 0; di < DISCS.length; di++) {
    const d = DISCS[di];
    const hit = discHits ? discHits.all || discHits.hits[2 * di] || discHits.hits[2 * di + 1]
      : m.test(d.descr, rawBytes(d.descrRaw)) || m.test(d.name, rawBytes(d.nameRaw));
    if (hit) { frag.appendChild(hitItem(d, di, "", -1, d.size, categoryText(d), found)); found++; }
    const t = await treeOf(d);
    if (run !== searchRun) return;
    if (t) {
      const r = await ask("t" + di, t.texts, t.raw);
      if (r === false) return;
      const empty = r ? (r.all ? true : r.empty) : m.empty;
      const known = new Int8Array(t.texts.length); // 0 not tried, 1 no, 2 yes
      const textMatches = r ? (r.all ? () => true : (k) => r.hits[k] === 1) : (k) => {
        if (known[k] === 0) known[k] = (m.all || m.test(t.texts[k], t.raw.get(k))) ? 2 : 1;
        return known[k] === 2;
      };
      let i = 0, steps = 0;
      while (i < t.n) {
        const s = t.size[i];
        let descend = !(min >= 0 && s < min);
        if (descend && !(s > max)) {
          const c = t.comment[i];
          if (textMatches(t.name[i]) || (c < 0 ? empty : textMatches(c))) {
            frag.appendChild(hitItem(d, di, t.texts[t.name[i]], i, s, pathOf(t, i), found)); found++;
            descend = false;
          }
        }
        i = descend ? i + 1 : t.end[i];
        if (++steps === 4096) { steps = 0; if (performance.now() > deadline && !(await pause())) return; }
      }
    }
    if (performance.now() > deadline && !(await pause())) return;
  }
  flush(true);
  if (sortBy) sortHits();
  results.dataset.count = String(found);
  results.dataset.state = "done";
}
let typing = 0;
function searchSoon() { clearTimeout(typing); typing = setTimeout(() => { writeHash(); search(); }, 80); }

// ---- Start.
function texts() {
  $("q").placeholder = T.searchFor;
  $("q").setAttribute("aria-label", T.searchFor);
  const types = $("type").options;
  for (let k = 0; k < 3; k++) types[k].textContent = T["type" + k];
  for (const id of ["min-unit", "max-unit"]) { const o = $(id).options; for (let k = 0; k < 3; k++) o[k].textContent = T["unit" + k]; }
  $("l-min").textContent = T.useMin;
  $("l-max").textContent = T.useMax;
  $("back").textContent = "\u2190 " + T.back;
  $("title").textContent = JSON.parse($("page-title").textContent);
}
async function start() {
  texts();
  status(T.loading);
  DISCS = JSON.parse($("index").textContent).discs;
  status("");
  discList();
  hitHead();
  hitEvents();
  document.body.dataset.readyMs = String(Math.round(performance.now())); // since the page was asked for
  document.body.dataset.ready = "true";
  for (const id of ["q", "min", "max"]) $(id).addEventListener("input", searchSoon);
  for (const id of ["type", "min-unit", "max-unit"]) $(id).addEventListener("change", searchSoon);
  $("search").addEventListener("submit", (e) => { e.preventDefault(); writeHash(); search(); });
  $("q").addEventListener("keydown", (e) => {
    if (e.key === "Escape") { $("q").value = ""; searchSoon(); }
    else if (e.key === "ArrowDown") { const first = $("results").firstElementChild; if (first) { e.preventDefault(); first.focus(); } }
  });
  $("back").addEventListener("click", () => { $("disc").hidden = true; $("disc-list").hidden = false; view = null; });
  document.addEventListener("keydown", (e) => {
    if (e.key === "/" && document.activeElement !== $("q") && !(document.activeElement instanceof HTMLInputElement)) { e.preventDefault(); $("q").focus(); }
  });
  window.addEventListener("hashchange", () => { readHash(); search(); });
  readHash();
  await search();
  // Unpack the other discs while nobody waits, so that later searches start at once.
  for (const d of DISCS) { try { await treeOf(d); } catch (e) { status(T.unsupported + " " + e.message, true); } }
  document.body.dataset.unpackedMs = String(Math.round(performance.now()));
}
start();
})();
</script>
@DATA@<i id="data-end" hidden></i>
</body>
</html>
)PAGE";

} // namespace tavrel
