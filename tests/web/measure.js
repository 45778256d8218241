// What the web page costs, in Debian's chromium (headless): the .wasm's size, the time from
// opening the page to the first picture, and the CPU the browser uses while the viewer waits
// for a key. Prints figures; asserts nothing.
//
//   node tests/web/measure.js        (after tests/web/run.sh has built the page)
"use strict";
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

const SOURCE = path.resolve(__dirname, "..", "..");
const SITE = process.env.TAVRO_WEB_SITE || path.join(SOURCE, "build-web", "site");
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const IDLE_SECONDS = 10;

// The .wasm: beside tavro.js, or inside it (base64) in a single-file build.
function wasmBytes() {
  const file = path.join(SITE, "tavro.wasm");
  if (fs.existsSync(file)) return fs.statSync(file).size;
  const js = fs.readFileSync(path.join(SITE, "tavro.js"), "latin1");
  const m = js.match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/);
  return m ? Buffer.from(m[1], "base64").length : 0;
}

// CPU seconds used so far by the browser and every process under it.
function treeCpuSeconds(rootPid) {
  const hz = 100;
  const children = new Map();
  const stats = new Map();
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    let stat;
    try { stat = fs.readFileSync("/proc/" + pid + "/stat", "utf8"); } catch (e) { continue; }
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const ppid = +fields[1];
    stats.set(+pid, (+fields[11] + +fields[12]) / hz);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(+pid);
  }
  let total = 0;
  const walk = (pid) => { total += stats.get(pid) || 0; for (const c of children.get(pid) || []) walk(c); };
  walk(rootPid);
  return total;
}

async function idle(browser, page) {
  const pid = browser.process().pid;
  const cpu0 = treeCpuSeconds(pid);
  const metrics0 = await page.metrics();
  await new Promise((r) => setTimeout(r, IDLE_SECONDS * 1000));
  const cpu1 = treeCpuSeconds(pid);
  const metrics1 = await page.metrics();
  return {cpu: 100 * (cpu1 - cpu0) / IDLE_SECONDS,
          script: 100 * (metrics1.ScriptDuration - metrics0.ScriptDuration) / IDLE_SECONDS};
}

(async () => {
  console.log("tavro.js: " + fs.statSync(path.join(SITE, "tavro.js")).size + " bytes; the .wasm: " + wasmBytes() + " bytes");
  const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu"]});
  const page = await browser.newPage();
  await page.setViewport({width: 1200, height: 900});
  const opened = Date.now();
  await page.goto("file://" + path.join(SITE, "index.html") + "?machine=vesa");
  await page.waitForFunction("window.tavroReady === true", {timeout: 60000, polling: 5});
  const ready = Date.now();
  // For comparison: the same page with the viewer not started yet (nothing runs).
  const base = await idle(browser, page);
  const input = await page.$("#files");
  const given = Date.now();
  await input.uploadFile(path.join(SOURCE, "demo", "sunset.gif"));
  await page.waitForFunction("window.tavroPage.frames > 0", {timeout: 60000, polling: 5});
  const first = Date.now();
  console.log("page ready " + (ready - opened) + " ms after opening; first picture " + (first - given) +
              " ms after the file was given");
  await page.waitForFunction(() => window.tavroPage.waits - window.tavroPage.waitsAtShow >= 3, {timeout: 60000});
  const waiting = await idle(browser, page);
  console.log("over " + IDLE_SECONDS + " s, the browser's processes used (% of one core) / the page's script ran (% of the time):");
  console.log("  page open, viewer not started: " + base.cpu.toFixed(1) + "% / " + base.script.toFixed(2) + "%");
  console.log("  viewer waiting for a key:      " + waiting.cpu.toFixed(1) + "% / " + waiting.script.toFixed(2) + "%");
  await browser.close();
})();
