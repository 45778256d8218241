// The web page in Debian's chromium and Firefox ESR (both headless), against the native build's
// headless snapshots: the same pictures, keys and machine must give the same screens, pixel for
// pixel. Also the picker, a write (W) that shows in the folder list, another machine picked from
// the menu, and starting again after the viewer ends. Chromium is driven through the DevTools
// protocol, Firefox through WebDriver BiDi; a check one of them cannot make says why.
//
//   node tests/web/test_page.js [chromium|firefox]...   (default: both; tests/web/run.sh installs
//                                                         what it needs and builds first)
//
// TAVRO_WEB_SITE (default build-web/site), TAVRO_BINARY (default build/tavro), CHROMIUM (default
// /usr/bin/chromium) and FIREFOX (default /usr/bin/firefox-esr) change what is used.
"use strict";
const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");
const {PNG} = require("pngjs");

const SOURCE = path.resolve(__dirname, "..", "..");
const SITE = process.env.TAVRO_WEB_SITE || path.join(SOURCE, "build-web", "site");
const BINARY = process.env.TAVRO_BINARY || path.join(SOURCE, "build", "tavro");
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const FIREFOX = process.env.FIREFOX || "/usr/bin/firefox-esr";

// Where a browser saves what the page offers for download; Firefox is told at its start.
const DOWNLOADS = fs.mkdtempSync(path.join(os.tmpdir(), "tavro-web-downloads-"));

const BROWSERS = {
  chromium: {
    executable: CHROMIUM,
    launch: () => puppeteer.launch({executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu"]}),
  },
  firefox: {
    executable: FIREFOX,
    launch: () => puppeteer.launch({
      product: "firefox", protocol: "webDriverBiDi", executablePath: FIREFOX, headless: true, timeout: 120000,
      extraPrefsFirefox: {
        "browser.download.dir": DOWNLOADS, "browser.download.folderList": 2, "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.helperApps.neverAsk.saveToDisk": "image/gif,application/octet-stream",
      },
    }),
  },
};
const DEMO = path.join(SOURCE, "demo");

// Native key names (--keys) and what a person presses in the browser for them.
const BROWSER_KEYS = {
  right: ["ArrowRight"], left: ["ArrowLeft"], up: ["ArrowUp"], down: ["ArrowDown"], enter: ["Enter"],
  esc: ["Escape"], tab: ["Tab"], space: ["Space"], home: ["Home"], end: ["End"], pgup: ["PageUp"],
  pgdn: ["PageDown"], w: ["KeyW"], "alt-d": ["Alt", "KeyD"], "+": ["Shift", "Equal"], "-": ["Minus"], "9": ["Digit9"], del: ["Delete"],
  ins: ["Insert"], backspace: ["Backspace"],
};

// --- the native side -----------------------------------------------------------------------
// Runs the native viewer headless in a folder holding `files`; returns its snapshots in order,
// each {rgb, width, height, text}.
// With `keep`, also the bytes of that file afterwards (as `kept` on the returned list).
function nativeRun({machine, files, words, keys, keep}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tavro-web-native-"));
  try {
    for (const f of files) fs.copyFileSync(path.join(DEMO, f), path.join(work, f));
    const shots = path.join(work, "shots");
    const args = ["--display=none", "--snapshot=" + shots, "--machine=" + machine, "--keys=" + (keys || "")];
    // A file the native viewer replaces or deletes goes to a trash inside the work folder, never
    // to the user's own.
    const env = Object.assign({}, process.env, {XDG_DATA_HOME: path.join(work, "data")});
    const r = childProcess.spawnSync(BINARY, args.concat(words || []), {cwd: work, env, timeout: 120000});
    assert.notStrictEqual(r.status, null, "the native viewer did not end");
    const list = fs.readdirSync(shots).filter((n) => n.endsWith(".png")).sort().map((n) => {
      const png = PNG.sync.read(fs.readFileSync(path.join(shots, n)));
      const rgb = Buffer.alloc(png.width * png.height * 3);
      for (let i = 0, j = 0; j < rgb.length; i += 4, j += 3) {
        rgb[j] = png.data[i]; rgb[j + 1] = png.data[i + 1]; rgb[j + 2] = png.data[i + 2];
      }
      return {rgb, width: png.width, height: png.height, text: fs.existsSync(path.join(shots, n.slice(0, -4) + ".txt"))};
    });
    if (keep) list.kept = fs.readFileSync(path.join(work, keep));
    return list;
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

// The screen the native viewer showed while it waited after the last of `keys`: its last
// snapshot before the ESC that ends every headless run left the program (the DOS screen it
// gives back is the last snapshot, a text one).
function nativeFinalScreen(run) {
  const shots = nativeRun(run);
  assert.ok(shots.length >= 2, "the native run saved " + shots.length + " snapshots");
  return shots[shots.length - 2];
}

// --- the browser side ----------------------------------------------------------------------
async function openPage(browser, machine) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => console.log("page error: " + e.message));
  await page.setViewport({width: 1200, height: 900});
  await page.goto("file://" + path.join(SITE, "index.html") + "?machine=" + machine);
  await page.waitForFunction("window.tavroReady === true", {timeout: 60000});
  return page;
}

async function giveFiles(page, files) {
  const input = await page.$("#files");
  await input.uploadFile(...files.map((f) => path.join(DEMO, f)));
}

// Drops files on the screen as a file manager would.
async function dropFiles(page, files) {
  const payload = files.map((f) => ({name: f, bytes: fs.readFileSync(path.join(DEMO, f)).toString("base64")}));
  await page.evaluate((payload) => {
    const transfer = new DataTransfer();
    for (const {name, bytes} of payload)
      transfer.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
    document.getElementById("screen").dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, payload);
}

async function folderList(page) {
  return page.evaluate(() => [...document.querySelectorAll("#list li")].map((li) => li.textContent));
}

// Waits until the viewer waits for a key with its newest frame shown.
async function settled(page) {
  await page.waitForFunction(() => {
    const p = window.tavroPage;
    return p.frames > 0 && p.waits - p.waitsAtShow >= 3;
  }, {timeout: 60000, polling: 50});
}

async function press(page, name) {
  const keys = BROWSER_KEYS[name];
  assert.ok(keys, "no browser key for " + name);
  // puppeteer-core names keys by KeyboardEvent.code values for these.
  for (const k of keys) await page.keyboard.down(k);
  for (const k of keys.slice().reverse()) await page.keyboard.up(k);
  await settled(page);
}

async function browserScreen(page) {
  const f = await page.evaluate(() => window.tavroPage.pixels());
  const rgba = Buffer.from(f.rgba, "base64");
  const rgb = Buffer.alloc(f.width * f.height * 3);
  for (let i = 0, j = 0; j < rgb.length; i += 4, j += 3) {
    rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2];
  }
  return {rgb, width: f.width, height: f.height};
}

function sameScreen(got, want, what) {
  assert.strictEqual(got.width + "x" + got.height, want.width + "x" + want.height, what + ": screen size");
  if (!got.rgb.equals(want.rgb)) {
    let differing = 0;
    for (let i = 0; i < got.rgb.length; i += 3)
      if (got.rgb[i] !== want.rgb[i] || got.rgb[i + 1] !== want.rgb[i + 1] || got.rgb[i + 2] !== want.rgb[i + 2]) differing++;
    assert.fail(what + ": " + differing + " pixels differ from the native snapshot");
  }
}

// The visible canvas: the frame at its aspect, a whole multiple where the page has room.
async function checkScaling(page, what) {
  const s = await page.evaluate(() => {
    const c = document.getElementById("canvas"), f = window.tavroPage.frame;
    return {w: c.width, h: c.height, fw: f.width, fh: f.height, ax: f.aspectX, ay: f.aspectY};
  });
  const corrected = s.fw * s.ay >= s.fh * s.ax ? [s.fw, Math.floor((s.fw * s.ay + Math.floor(s.ax / 2)) / s.ax)]
                                               : [Math.floor((s.fh * s.ax + Math.floor(s.ay / 2)) / s.ay), s.fh];
  const k = s.w / corrected[0];
  assert.ok(Number.isInteger(k) && k >= 1 && s.h === corrected[1] * k,
            what + ": canvas " + s.w + "x" + s.h + " for a corrected " + corrected.join("x"));
}

// --- the cases -----------------------------------------------------------------------------
// Each demo picture on the PC it was made for, as `scripts/demo.sh` shows them, some with keys.
const PICTURES = [
  {machine: "vesa", file: "sunset.gif"},
  {machine: "mcga", file: "wheel.gif"},
  {machine: "mcga", file: "plasma.pic"},
  {machine: "ega", file: "fractal.gif"},
  {machine: "ega", file: "bars.clp"},
  {machine: "cga", file: "diamonds.bas"},
  {machine: "hercules", file: "hercules.pcx"},
  {machine: "vga", file: "hercules.pcx", keys: ["right", "right", "down"]},
  {machine: "pcjr", file: "sunset.gif", keys: ["tab"]},
  {machine: "cga", file: "sunset.gif", keys: ["end", "pgdn", "home", "pgup", "end"]},
  // Contrast and brightness: '+' is Shift with '=', as on the US keyboard.
  {machine: "vesa", file: "wheel.gif", keys: ["9", "+", "+", "del", "-", "ins"]},
  // BACKSPACE: the test pattern, which the native run leaves again at the ESC that ends it, so
  // it is one of the native screens rather than the last.
  {machine: "vesa", file: "wheel.gif", keys: ["9", "+", "+", "backspace"], pattern: true},
];

const tests = [];
// `cannot`: the browsers a check cannot run in, each with the reason, said in the output.
const test = (name, body, cannot = {}) => tests.push({name, body, cannot});

for (const c of PICTURES) {
  const keys = c.keys || [];
  test(c.file + " on " + c.machine + (keys.length ? " after " + keys.join(" ") : ""), async (browser, name) => {
    const run = {machine: c.machine, files: [c.file], words: [c.file], keys: keys.join(" ")};
    const want = c.pattern ? null : nativeFinalScreen(run);
    const page = await openPage(browser, c.machine);
    await giveFiles(page, [c.file]);
    await settled(page);
    const first = await browserScreen(page);
    for (const k of keys) await press(page, k);
    const got = await browserScreen(page);
    if (c.pattern) {
      assert.ok(!got.rgb.equals(first.rgb), c.file + ": the screen did not change");
      assert.ok(nativeRun(run).some((s) => s.width === got.width && s.height === got.height && s.rgb.equals(got.rgb)),
                c.file + ": the screen is none of the native ones");
    } else {
      sameScreen(got, want, c.file);
    }
    await checkScaling(page, c.file);
    await page.close();
  });
}

test("several files start the picker; ENTER opens the picture under the bar", async (browser, name) => {
  const files = ["sunset.gif", "wheel.gif"];
  const picker = nativeRun({machine: "vga", files, keys: ""})[0];
  // ESC goes back from the picture to the picker, and ESC there ends: the picture is the last
  // graphics screen.
  const opened = nativeRun({machine: "vga", files, keys: "enter"}).filter((s) => !s.text).pop();
  const page = await openPage(browser, "vga");
  await giveFiles(page, files);
  await settled(page);
  sameScreen(await browserScreen(page), picker, "the picker");
  await press(page, "enter");
  sameScreen(await browserScreen(page), opened, "the picture from the picker");
  await page.close();
});

test("a chosen folder becomes the viewer's folder: the picker lists its pictures", async (browser, name) => {
  const files = fs.readdirSync(DEMO);
  const picker = nativeRun({machine: "vga", files, keys: ""})[0];
  const page = await openPage(browser, "vga");
  await (await page.$("#folder")).uploadFile(DEMO);
  await settled(page);
  sameScreen(await browserScreen(page), picker, "the picker of the demo folder");
  assert.deepStrictEqual((await folderList(page)).sort(), files.sort(), "the folder list");
  await page.close();
}, {firefox: "WebDriver BiDi's input.setFiles cannot choose a folder in Firefox (it refuses a directory: " +
             "NS_ERROR_FILE_IS_DIRECTORY); the picker of several files is checked with dropped files below"});

test("dropped files start the picker; Alt-D deletes the picture's file from the folder", async (browser, name) => {
  const files = ["sunset.gif", "wheel.gif", "plasma.pic"];
  const picker = nativeRun({machine: "ega", files, keys: ""})[0];
  // Which file the native viewer deletes for the same keys.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tavro-web-native-"));
  let left;
  try {
    for (const f of files) fs.copyFileSync(path.join(DEMO, f), path.join(work, f));
    childProcess.spawnSync(BINARY, ["--display=none", "--no-trash", "--machine=ega", "--keys=enter alt-d esc esc"],
                           {cwd: work, timeout: 120000});
    left = fs.readdirSync(work).sort();
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
  assert.strictEqual(left.length, files.length - 1, "the native viewer deleted nothing");
  const page = await openPage(browser, "ega");
  await dropFiles(page, files);
  await settled(page);
  sameScreen(await browserScreen(page), picker, "the picker of the dropped files");
  await press(page, "enter");
  await press(page, "alt-d");
  await page.waitForFunction((n) => document.querySelectorAll("#list li").length === n, {timeout: 10000}, left.length);
  assert.deepStrictEqual((await folderList(page)).sort(), left, "the folder after Alt-D");
  await page.close();
});

test("/w:100 waits a second by the browser's clock between pictures, with no key pressed", async (browser, name) => {
  const files = ["sunset.gif", "wheel.gif"];
  const shots = nativeRun({machine: "vga", files, words: ["/w:100", "*.gif"], keys: ""}).filter((s) => !s.text);
  assert.ok(shots.length >= 2, "the native slide show showed " + shots.length + " pictures");
  const page = await openPage(browser, "vga");
  await page.type("#words", "/w:100 *.gif");
  await giveFiles(page, files);
  // When each of the first two pictures is first seen.
  const seen = [];
  const deadline = Date.now() + 30000;
  while (seen.length < 2 && Date.now() < deadline) {
    const now = await page.evaluate(() => performance.now());
    const screen = await browserScreen(page);
    const want = shots[seen.length];
    if (screen.width === want.width && screen.height === want.height && screen.rgb.equals(want.rgb)) seen.push(now);
    else await new Promise((r) => setTimeout(r, 20));
  }
  assert.strictEqual(seen.length, 2, "the slide show did not show both pictures as the native one");
  assert.ok(seen[1] - seen[0] >= 950, "the second picture came " + Math.round(seen[1] - seen[0]) + " ms after the first");
  await page.close();
});

test("words longer than DOS takes are refused with a reason, and the page still starts after", async (browser, name) => {
  const page = await openPage(browser, "vga");
  await page.type("#words", Array.from({length: 40}, (_, i) => "/k").join(" "));
  await giveFiles(page, ["sunset.gif"]);
  await page.waitForFunction(() => /Cannot start/.test(document.getElementById("message-text").textContent) &&
                                   !document.getElementById("message").hidden, {timeout: 30000});
  assert.match(await page.$eval("#message-text", (e) => e.textContent), /longer than DOS takes/);
  await page.$eval("#words", (e) => { e.value = ""; });
  await page.click("#start");
  await settled(page);
  const want = nativeFinalScreen({machine: "vga", files: ["sunset.gif"], words: ["sunset.gif"], keys: ""});
  sameScreen(await browserScreen(page), want, "sunset.gif after the refusal");
  await page.close();
});

test("another machine from the menu shows the same picture on it", async (browser, name) => {
  const want = nativeFinalScreen({machine: "cga", files: ["sunset.gif"], words: ["sunset.gif"], keys: ""});
  const page = await openPage(browser, "vesa");
  await giveFiles(page, ["sunset.gif"]);
  await settled(page);
  const before = await page.evaluate(() => window.tavroPage.frames);
  await page.select("#machine", "cga");
  await page.waitForFunction((n) => window.tavroPage.frames > n, {timeout: 60000}, before);
  await settled(page);
  sameScreen(await browserScreen(page), want, "sunset.gif on cga from the menu");
  await page.close();
});

test("W writes into the folder, the list offers it; ESC ends and the page offers a new start", async (browser, name) => {
  const page = await openPage(browser, "vesa");
  await giveFiles(page, ["sunset.gif"]);
  await settled(page);
  // Contrast up twice, so that what is written differs from the file given.
  for (const k of ["+", "+", "w", "enter"]) await press(page, k);
  await page.waitForSelector("#list li.written", {timeout: 10000});
  const written = await page.evaluate(() => {
    const FS = window.tavroPage.module.FS;
    return [...document.querySelectorAll("#list li.written")].map((li) => {
      const bytes = FS.readFile("/pics/" + li.textContent);
      let text = "";
      for (const b of bytes) text += String.fromCharCode(b);
      return {name: li.textContent, bytes: btoa(text)};
    });
  });
  assert.deepStrictEqual(written.map((w) => w.name), ["sunset.gif"], "the files marked as written");
  // The native viewer, given the same keys, writes the same file.
  const native = nativeRun({machine: "vesa", files: ["sunset.gif"], words: ["sunset.gif"], keys: "+ + w enter", keep: "sunset.gif"});
  assert.ok(!native.kept.equals(fs.readFileSync(path.join(DEMO, "sunset.gif"))), "the native write changed nothing");
  assert.ok(Buffer.from(written[0].bytes, "base64").equals(native.kept), "the written sunset.gif differs from the native one");
  // The same name given again while only the page holds what the viewer wrote: the page asks,
  // and Cancel keeps the written file.
  const asked = new Promise((resolve) => page.once("dialog", async (d) => { await d.dismiss(); resolve(d.message()); }));
  await giveFiles(page, ["sunset.gif"]);
  assert.match(await asked, /sunset\.gif/, "the question names the file");
  await new Promise((r) => setTimeout(r, 300));
  const kept = await page.evaluate(() => btoa(String.fromCharCode(...window.tavroPage.module.FS.readFile("/pics/sunset.gif"))));
  assert.ok(Buffer.from(kept, "base64").equals(native.kept), "the written file was replaced");
  // Clicking it in the list downloads that file (Chromium is told where through DevTools,
  // Firefox by its preferences at start).
  const file = path.join(DOWNLOADS, "sunset.gif");
  fs.rmSync(file, {force: true});
  if (name === "chromium") {
    const cdp = await page.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: DOWNLOADS});
  }
  await page.click("#list li.written a");
  // Whole once its size is the written file's: browsers write the name first, then the bytes.
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline && !(fs.existsSync(file) && fs.statSync(file).size === native.kept.length))
    await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(file) && fs.readFileSync(file).equals(native.kept), "the download is not the written file");
  await page.focus("#screen");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !window.tavroPage.running, {timeout: 30000});
  assert.strictEqual(await page.$eval("#message", (m) => m.hidden), false, "no offer to start again");
  const waitsBefore = await page.evaluate(() => window.tavroPage.waits);
  await page.click("#start");
  await page.waitForFunction((n) => window.tavroPage.running && window.tavroPage.waits > n, {timeout: 30000}, waitsBefore);
  await page.close();
});

(async () => {
  const wanted = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(BROWSERS);
  for (const need of [path.join(SITE, "index.html"), path.join(SITE, "tavro.js"), BINARY]) {
    if (!fs.existsSync(need)) {
      console.error("missing: " + need + " (tests/web/run.sh builds what is needed)");
      process.exit(2);
    }
  }
  let failed = 0, passed = 0;
  for (const name of wanted) {
    const spec = BROWSERS[name];
    if (!spec) {
      console.error("no browser called " + name + " (" + Object.keys(BROWSERS).join(", ") + ")");
      process.exit(2);
    }
    if (!fs.existsSync(spec.executable)) {
      console.log("FAIL " + name + ": " + spec.executable + " is not installed (tests/web/run.sh installs it)");
      failed++;
      continue;
    }
    const browser = await spec.launch();
    console.log("--- " + name + " " + (await browser.version()));
    for (const t of tests) {
      if (t.cannot[name]) {
        console.log("skip " + name + ": " + t.name + ": " + t.cannot[name]);
        continue;
      }
      try {
        await t.body(browser, name);
        console.log("ok   " + name + ": " + t.name);
        passed++;
      } catch (e) {
        failed++;
        console.log("FAIL " + name + ": " + t.name + ": " + e.message);
      }
    }
    await browser.close();
  }
  fs.rmSync(DOWNLOADS, {recursive: true, force: true});
  console.log(passed + " passed, " + failed + " failed");
  process.exit(failed ? 1 : 0);
})();
