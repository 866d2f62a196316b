// The viewer page in Debian's Chromium, driven through playwright-core (tools/browser/), every page
// opened from file://. Each check throws with what it found; no page may write to the console.
//   node view_check.js KEY=VALUE...
//     sample=VIEW       the sample's view/ (two systems, thumbnails): camera, N/P, Esc, point size,
//                       layouts, WebGL in use
//     flat=VIEW         the same page with WebGL disabled: the canvas draws the points
//     hostile=VIEW      a page whose collection.js holds hostile strings: nothing runs
//     bare=VIEW         a collection without thumbnails: the panel says so, no image link
//     empty=VIEW        a collection without point clouds: the page says so
//     unreadable=VIEW:TEXT  a page that must name TEXT (the file that could not be read)
//     large=VIEW        a system of 2,000,000 points: its first frame drawn, its time printed
//     shots=FOLDER      where the screenshots go
"use strict";
const path = require("path");
const fs = require("fs");
const {execSync} = require("child_process");
const {chromium} = require(path.join(__dirname, "../tools/browser/node_modules/playwright-core"));

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const at = a.indexOf("=");
  return [a.slice(0, at), a.slice(at + 1)];
}));
const background = [0x15, 0x18, 0x1d];
// WebGL on the CPU: the machine's tests have no GPU.
const webglFlags = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"];

function check(condition, text) { if (!condition) throw new Error(text); }

// The palette of a points_<cs>.js, as "r,g,b" strings.
function paletteOf(viewFolder, cs) {
  const text = fs.readFileSync(path.join(viewFolder, "points_" + cs + ".js"), "latin1");
  const head = JSON.parse(text.match(/^vantoraPoints\(\d+, (\{[^}]*\}), "/)[1]);
  const bytes = Buffer.from(head.palette, "base64");
  const colours = new Set();
  for (let i = 0; i + 2 < bytes.length; i += 3) colours.add(bytes[i] + "," + bytes[i + 1] + "," + bytes[i + 2]);
  return colours;
}

// Pixels of the points' canvas: how many are not the background, how many in the given colours.
async function pixelsOf(page, colours) {
  return page.evaluate(([colours, background]) => {
    const scene = document.getElementById("scene");
    const copy = document.createElement("canvas");
    copy.width = scene.width; copy.height = scene.height;
    const context = copy.getContext("2d");
    context.drawImage(scene, 0, 0);
    const rgba = context.getImageData(0, 0, copy.width, copy.height).data, own = new Set(colours);
    let lit = 0, inside = 0;
    for (let i = 0; i < rgba.length; i += 4) {
      if (rgba[i] === background[0] && rgba[i + 1] === background[1] && rgba[i + 2] === background[2]) continue;
      ++lit;
      if (own.has(rgba[i] + "," + rgba[i + 1] + "," + rgba[i + 2])) ++inside;
    }
    return {lit, own: inside, all: rgba.length / 4};
  }, [colours ? [...colours] : [], background]);
}

async function open(browser, url, size, problems) {
  const page = await browser.newPage({viewport: size || {width: 1280, height: 800}});
  page.on("console", (m) => problems.push(url + ": console " + m.type() + ": " + m.text()));
  page.on("pageerror", (e) => problems.push(url + ": error: " + e.message));
  page.on("dialog", (d) => { problems.push(url + ": a dialog opened: " + d.message()); d.dismiss(); });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.firstFrameMs ||
                                   !document.getElementById("empty").hidden, null, {timeout: 60000});
  return page;
}

function fileUrl(viewFolder, fragment) {
  return "file://" + path.resolve(viewFolder, "index.html") + (fragment || "");
}

// What the fragment and the camera's panel show once `done(seen)` holds, or after 5 s.
async function settled(page, done) {
  for (const end = Date.now() + 5000; Date.now() < end;) {
    const seen = await fragmentAndPanel(page);
    if (done(seen)) return seen;
    await page.evaluate(() => new Promise(requestAnimationFrame));
  }
  return fragmentAndPanel(page);
}

async function fragmentAndPanel(page) {
  return page.evaluate(() => ({
    hash: location.hash,
    title: document.getElementById("cameraTitle").textContent,
    hidden: document.getElementById("camera").hidden,
    thumbnail: document.getElementById("thumbnail").getAttribute("src"),
    loaded: document.getElementById("thumbnail").dataset.loaded,
    link: document.getElementById("imageLink").getAttribute("href"),
    url: document.getElementById("imageUrl").textContent,
  }));
}

// The screen position of camera c of the shown system, as the page projects it.
async function cameraOnScreen(page, c) {
  return page.evaluate((c) => {
    const at = project(rotation(), view.collection.systems[view.cs].cameras[c]);
    const ratio = window.devicePixelRatio || 1;
    return at && {x: at[0] / ratio, y: at[1] / ratio};
  }, c);
}

async function checkCamerasAndKeys(page, collection) {
  // The first view takes in every camera of the system.
  const cameras = collection.systems[1].cameras;
  for (let c = 0; c < cameras.length; ++c) {
    const at = await cameraOnScreen(page, c);
    check(at && at.x >= 0 && at.y >= 0 && at.x <= 1280 && at.y <= 800, "camera " + c + " is off the first view: " + JSON.stringify(at));
  }
  let chosen = -1;
  for (let c = 0; c < cameras.length && chosen < 0; ++c) {
    const at = await cameraOnScreen(page, c);
    // A camera clear of the panels, so that the click lands on the canvas.
    if (at.x > 400 && at.x < 950) { await page.mouse.click(at.x, at.y); chosen = c; }
  }
  check(chosen >= 0, "no camera to click clear of the panels");
  let seen = await settled(page, (s) => !s.hidden);
  const image = cameras[chosen][3];
  const thumbnail = collection.images[image].thumbnail;
  check(seen.hash === "#cs=1&camera=" + chosen, "a click on camera " + chosen + " made the fragment " + seen.hash);
  check(!seen.hidden && seen.title === "Camera " + chosen + " of [1]: image " + image, "the panel after the click: " + seen.title);
  await page.waitForFunction(() => document.getElementById("thumbnail").dataset.loaded === "yes", null, {timeout: 10000});
  seen = await fragmentAndPanel(page);
  check(/^\.\.\/thumbs\/\d{8}\.jpg$/.test(thumbnail) && seen.thumbnail === thumbnail && seen.link === thumbnail,
        "the thumbnail and the link are not the local " + thumbnail + ": " + JSON.stringify(seen));
  check(seen.url === collection.images[image].url, "the service URL is not shown: " + seen.url);
  const steps = [["n", chosen + 1], ["N", chosen + 2], ["p", chosen + 1], ["P", chosen]];
  for (const [key, expected] of steps) {
    const camera = (expected + cameras.length) % cameras.length;
    await page.keyboard.press(key);
    const title = "Camera " + camera + " of [1]: image " + cameras[camera][3];
    seen = await settled(page, (s) => s.title === title);
    check(seen.hash === "#cs=1&camera=" + camera && seen.title === title, key + " gave " + seen.hash + ", " + seen.title);
  }
  await page.click("#next");
  seen = await settled(page, (s) => s.hash === "#cs=1&camera=" + (chosen + 1) % cameras.length);
  check(seen.hash === "#cs=1&camera=" + (chosen + 1) % cameras.length, "the next button gave " + seen.hash);
  await page.click("#previous");
  seen = await settled(page, (s) => s.hash === "#cs=1&camera=" + chosen);
  check(seen.hash === "#cs=1&camera=" + chosen, "the previous button gave " + seen.hash);
  for (const [how, act] of [["the close button", () => page.click("#close")], ["Esc", () => page.keyboard.press("Escape")]]) {
    await page.keyboard.press("n");
    check((await settled(page, (s) => !s.hidden)).hash.includes("&camera="), "N chose no camera");
    await act();
    seen = await settled(page, (s) => s.hidden);
    check(seen.hidden && seen.hash === "#cs=1", how + " left the panel or the fragment: " + JSON.stringify(seen));
  }
}

async function checkOwnColours(page, colours) {
  const drawn = await pixelsOf(page, colours);
  check(drawn.own > 0.02 * drawn.all, "a blank canvas: " + JSON.stringify(drawn));
  check(drawn.own > 0.95 * drawn.lit, "points not in their own colours: " + JSON.stringify(drawn));
}

// On a sparse cloud, where larger points light more pixels rather than the same ones.
async function checkPointSize(page) {
  const before = await pixelsOf(page);
  await page.keyboard.press("]");
  await page.keyboard.press("]");
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const bigger = await pixelsOf(page);
  check(bigger.lit > before.lit * 1.3, "] lit " + bigger.lit + " pixels, before " + before.lit);
  await page.keyboard.press("[");
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const smaller = await pixelsOf(page);
  check(smaller.lit < bigger.lit, "[ lit as many pixels as before: " + smaller.lit);
  await slide(page, 1);
  check((await pixelsOf(page)).lit < before.lit, "the slider at 1 lit no fewer pixels");
  await slide(page, 3);
}

// The point-size slider moved as a hand moves it: its value, then an input event.
async function slide(page, value) {
  await page.evaluate((value) => {
    const slider = document.getElementById("size");
    slider.value = value;
    slider.dispatchEvent(new Event("input"));
  }, value);
  await page.evaluate(() => new Promise(requestAnimationFrame));
}

// Panels and the selector inside the window, its text not cut, and no panel over the middle.
async function checkLayout(page, size, shot) {
  await page.setViewportSize(size);
  await page.evaluate(() => { location.hash = "cs=1&camera=2"; });
  await page.waitForFunction(() => document.getElementById("thumbnail").dataset.loaded === "yes", null, {timeout: 10000});
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const boxes = await page.evaluate(() => ["panel", "camera", "system"].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return {id, left: r.left, top: r.top, right: r.right, bottom: r.bottom};
  }));
  const text = await page.evaluate(() => {
    const select = document.getElementById("system"), probe = document.createElement("span");
    probe.style.font = getComputedStyle(select).font;
    probe.textContent = select.options[select.selectedIndex].textContent;
    document.body.appendChild(probe);
    const needed = probe.getBoundingClientRect().width;
    probe.remove();
    return {needed, has: select.getBoundingClientRect().width};
  });
  const middle = {x: size.width / 2, y: size.height / 2};
  for (const b of boxes) {
    check(b.left >= 0 && b.top >= 0 && b.right <= size.width && b.bottom <= size.height,
          b.id + " leaves the " + size.width + "x" + size.height + " window: " + JSON.stringify(b));
    check(!(b.left <= middle.x && middle.x <= b.right && b.top <= middle.y && middle.y <= b.bottom),
          b.id + " covers the middle of the " + size.width + "x" + size.height + " window");
  }
  check(text.has > text.needed, "the selector's text is cut at " + size.width + "x" + size.height + ": " + JSON.stringify(text));
  await page.screenshot({path: shot});
}

async function checkSample(browser, problems) {
  const collection = JSON.parse(fs.readFileSync(path.join(args.sample, "collection.js"), "utf8")
                                    .replace(/^vantoraCollection\(/, "").replace(/\);\n$/, ""));
  const page = await open(browser, fileUrl(args.sample, "#cs=1"), null, problems);
  check(await page.evaluate(() => document.body.dataset.renderer) === "webgl", "the page did not draw with WebGL");
  await checkOwnColours(page, paletteOf(args.sample, 1));
  await checkCamerasAndKeys(page, collection);
  await page.evaluate(() => { location.hash = "cs=1&camera=2"; });
  await page.waitForFunction(() => document.getElementById("thumbnail").dataset.loaded === "yes", null, {timeout: 10000});
  await page.screenshot({path: path.join(args.shots, "view-1280x800.png")});
  await checkLayout(page, {width: 800, height: 600}, path.join(args.shots, "view-800x600.png"));
  await checkLayout(page, {width: 390, height: 844}, path.join(args.shots, "view-390x844.png"));
  await page.close();
  // Another system, another picture.
  const first = await open(browser, fileUrl(args.sample, "#cs=0"), null, problems);
  const own = await pixelsOf(first, paletteOf(args.sample, 0));
  check(own.own > 0.02 * own.all, "#cs=0 draws a blank canvas: " + JSON.stringify(own));
  await first.close();
}

async function checkFlat(browser, problems) {
  const page = await open(browser, fileUrl(args.flat, "#cs=1"), null, problems);
  check(await page.evaluate(() => document.body.dataset.renderer) === "canvas", "WebGL was not disabled");
  const before = await pixelsOf(page, paletteOf(args.flat, 1));
  check(before.own > 0.02 * before.all && before.own === before.lit, "the canvas fallback: " + JSON.stringify(before));
  await page.keyboard.press("]");
  await page.evaluate(() => new Promise(requestAnimationFrame));
  check((await pixelsOf(page)).lit > before.lit, "] lit no more pixels on the canvas");
  await page.close();
}

async function checkHostile(browser, problems) {
  const page = await open(browser, fileUrl(args.hostile, "#cs=1&camera=3"), null, problems);
  const seen = await fragmentAndPanel(page);
  check(seen.url === "javascript:alert(1)", "the hostile image URL is not shown as text: " + seen.url);
  const links = await page.evaluate(() => Array.from(document.querySelectorAll("[href]"), (e) => e.getAttribute("href")));
  check(links.every((l) => !/script:/i.test(l)), "a script URL became a link: " + links);
  check(!seen.thumbnail && !seen.link, "a thumbnail outside thumbs/ was used: " + JSON.stringify(seen));
  check(await page.evaluate(() => !window.hostileRan && !document.querySelector("#title img")), "a hostile identifier ran or became markup");
  await page.close();
}

async function checkBare(browser, problems) {
  const page = await open(browser, fileUrl(args.bare, "#cs=0&camera=1"), null, problems);
  const seen = await fragmentAndPanel(page);
  const state = await page.evaluate(() => ({
    note: !document.getElementById("noThumbnail").hidden,
    image: !document.getElementById("thumbnail").hidden,
    link: !document.getElementById("imageLink").hidden,
  }));
  check(!seen.hidden && state.note && !state.image && !state.link && /^https?:/.test(seen.url),
        "a camera without a thumbnail: " + JSON.stringify({seen, state}));
  await checkPointSize(page);
  await page.close();
}

async function checkText(browser, problems, viewFolder, text) {
  const page = await open(browser, fileUrl(viewFolder), null, problems);
  const body = await page.evaluate(() => document.body.innerText);
  check(body.includes(text), viewFolder + " does not say \"" + text + "\"");
  await page.close();
}

async function checkLarge(browser, problems) {
  const page = await open(browser, fileUrl(args.large), null, problems);
  const frame = await page.evaluate(() => ({ms: document.body.dataset.firstFrameMs, count: view.systems[view.cs].count}));
  const drawn = await pixelsOf(page);
  check(frame.count === 2000000 && drawn.lit > 0.01 * drawn.all, "2,000,000 points not drawn: " + JSON.stringify({frame, drawn}));
  console.log("first frame of 2,000,000 points: " + frame.ms + " ms from the navigation's start");
  // The first frame draws a share of the points; the frame of all of them follows, then one more
  // that measures its cost. Turned and turned back: once still, the frame has all the points
  // again, as that still frame had.
  await page.waitForFunction(() => view.systems[view.cs].fullFrames >= 2, null, {timeout: 30000});
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const still = await pixelsOf(page);
  check(still.lit >= drawn.lit, "the still frame lit fewer pixels than the first: " + still.lit + ", " + drawn.lit + " before");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => !view.moving, null, {timeout: 10000});
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const again = await pixelsOf(page);
  check(again.lit === still.lit, "the still frame after a turn is not the one before: " + again.lit + " pixels, " + still.lit + " before");
  await page.close();
}

async function main() {
  const executablePath = execSync("command -v chromium", {shell: "/bin/sh"}).toString().trim();
  const launch = (flags) => chromium.launch({executablePath, headless: true, args: flags});
  const problems = [];
  const browser = await launch(webglFlags);
  try {
    if (args.sample) await checkSample(browser, problems);
    if (args.hostile) await checkHostile(browser, problems);
    if (args.bare) await checkBare(browser, problems);
    if (args.empty) await checkText(browser, problems, args.empty, "This collection has no point clouds.");
    if (args.unreadable) {
      const at = args.unreadable.indexOf(":");
      await checkText(browser, problems, args.unreadable.slice(0, at), args.unreadable.slice(at + 1));
    }
    if (args.large) await checkLarge(browser, problems);
  } finally {
    await browser.close();
  }
  if (args.flat) {
    const flat = await launch(["--disable-webgl"]);
    try { await checkFlat(flat, problems); } finally { await flat.close(); }
  }
  check(!problems.length, "the pages wrote to the console:\n" + problems.join("\n"));
}

main().then(() => console.log("viewer in Chromium: all passed"),
            (e) => { console.error(e.message); process.exit(1); });
