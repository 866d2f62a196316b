// Frame times of the viewer page in headless Chromium (Debian's, driven by playwright-core from
// tools/browser/), WebGL on SwiftShader as on a machine without a GPU: the first frame of the
// page (a share of the points, all of them following once the page is idle), drawn and timed by
// the page from the navigation's start, one page open at a time; the frames of a full turn about
// the scene as a drag turns it (the page then draws the share of the points that its last full
// frame's cost allows); and full frames of all the points, as drawn once the view is still. Each
// frame is drawn and waited for (a pixel read back) on its own. LOADS loads, FRAMES frames a load.
// Run by bench/view_frames, which makes the page.
//   node bench/view_frames.js VIEW_FOLDER [LOADS [FRAMES [WIDTHxHEIGHT [canvas]]]]
"use strict";
const path = require("path");
const {execSync} = require("child_process");
const {chromium} = require(path.join(__dirname, "../tools/browser/node_modules/playwright-core"));

const [folder, loads = "5", frames = "60", size = "1280x800", renderer = "webgl"] = process.argv.slice(2);
const [width, height] = size.split("x").map(Number);
const flags = renderer === "canvas" ? ["--disable-webgl"] :
    ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"];

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor((v.length - 1) / 2)];
}

async function oneLoad(browser) {
  const page = await browser.newPage({viewport: {width, height}});
  await page.goto("file://" + path.resolve(folder, "index.html"));
  await page.waitForFunction(() => document.body.dataset.firstFrameMs, null, {timeout: 120000});
  // The full frames that follow the first, the second of which measures what a frame costs.
  await page.waitForFunction(() => view.systems[view.cs].fullFrames >= 2, null, {timeout: 120000});
  const seen = await page.evaluate((frames) => {
    const times = [], full = [], shares = [];
    const scene = document.getElementById("scene");
    const gl = scene.getContext("webgl");
    const pixel = new Uint8Array(4);
    const timed = (frame) => {
      const start = performance.now();
      frame();
      draw();
      // The frame finished: a pixel read back waits for the renderer.
      if (gl) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      return performance.now() - start;
    };
    const system = view.systems[view.cs];
    for (let f = 0; f < frames; ++f) {
      // As a drag turns the view: a full turn in `frames` steps.
      times.push(timed(() => turn(2 * Math.PI / frames / 0.008, 0)));
      shares.push(shownNow(system) / system.count);
    }
    for (let f = 0; f < 5; ++f) full.push(timed(() => { view.moving = false; view.yaw += 0.3; }));
    return {first: Number(document.body.dataset.firstFrameMs), times, full, shares,
            renderer: document.body.dataset.renderer, points: view.systems[view.cs].count};
  }, Number(frames));
  // A page at a time, as a browser shows one: pages left open would hold their points.
  await page.close();
  return seen;
}

async function main() {
  const executablePath = execSync("command -v chromium", {shell: "/bin/sh"}).toString().trim();
  const browser = await chromium.launch({executablePath, headless: true, args: flags});
  const firsts = [], all = [], full = [], shares = [];
  let seen = null;
  for (let i = 0; i < Number(loads); ++i) {
    seen = await oneLoad(browser);
    firsts.push(seen.first);
    all.push(...seen.times);
    full.push(...seen.full);
    shares.push(...seen.shares);
  }
  await browser.close();
  console.log(`${seen.points} points, ${seen.renderer}, ${width}x${height}, ${loads} loads of ${frames} frames`);
  console.log(`first frame: median ${median(firsts)} ms (all: ${firsts.join(" ")})`);
  console.log(`frame while turning: median ${median(all).toFixed(1)} ms, ` +
              `max ${Math.max(...all).toFixed(1)} ms (target: under 50 ms), ` +
              `drawing ${(100 * median(shares)).toFixed(0)} % of the points`);
  console.log(`full frame of all the points, once still: median ${median(full).toFixed(1)} ms`);
}

main().catch((e) => { console.error(e.message); process.exit(1); });
