// The background's drift in steps against the smooth drift it stands for, in Debian's chromium
// on the real ui/ files: screenshots at the same animation times, there and back, compared
// pixel by pixel, beside the difference that one pixel of motion makes at the same time.
//
//     node bench/drift_path.mjs [width height]      (default 1920 1080, the largest motion)
import { PageHarness, UP_TO_DATE } from "../tests/page/support.mjs";

const [width, height] = process.argv.length > 3 ? process.argv.slice(2, 4).map(Number) : [1920, 1080];
const SMOOTH = `@keyframes drift-smooth {
  from { --drift-scale: 1.03; --drift-rise: 0; }
  to { --drift-scale: 1.09; --drift-rise: 1; }
}
.bg, .panel::before { animation: drift-smooth 50s ease-in-out infinite alternate !important; }`;

const bezier = (u, p1, p2) => 3 * (1 - u) ** 2 * u * p1 + 3 * (1 - u) * u * u * p2 + u ** 3;
const solve = (f, y) => {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (f(mid) < y) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
};
// Share of the way at a share of the time, and back.
const easeInOut = (t) => bezier(solve((u) => bezier(u, 0.42, 0.58), t), 0, 1);
const timeOf = (share) => bezier(solve((u) => bezier(u, 0, 1), share), 0.42, 0.58);

const h = new PageHarness();
await h.start();
try {
  const viewport = { width, height };
  // The page with every animation stopped at `time` of the drift; its screenshot.
  const shoot = async (smooth, time) => {
    const page = await h.open(UP_TO_DATE, { viewport });
    if (smooth) await page.addStyleTag({ content: SMOOTH });
    await page.evaluate((t) => {
      for (const a of document.getAnimations()) {
        if (a.animationName?.startsWith("drift")) {
          a.pause();
          a.currentTime = t;
        } else {
          a.finish(); // the page's transitions at their end
        }
      }
    }, time);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return page.screenshot();
  };
  // Mean difference per channel (0-255) and the pixels that differ by more than 8 on any.
  const compare = async (a, b) => {
    const page = await h.browser.newPage();
    try {
      return await page.evaluate(async ([x, y]) => {
        const pixels = async (b64) => {
          const img = new Image();
          img.src = `data:image/png;base64,${b64}`;
          await img.decode();
          const c = new OffscreenCanvas(img.width, img.height);
          const g = c.getContext("2d");
          g.drawImage(img, 0, 0);
          return g.getImageData(0, 0, img.width, img.height).data;
        };
        const [p, q] = [await pixels(x), await pixels(y)];
        let sum = 0;
        let off = 0;
        for (let i = 0; i < p.length; i += 4) {
          const d = [0, 1, 2].map((k) => Math.abs(p[i + k] - q[i + k]));
          sum += d[0] + d[1] + d[2];
          off += Math.max(...d) > 8;
        }
        return { mean: sum / ((p.length / 4) * 3), off: off / (p.length / 4) };
      }, [a.toString("base64"), b.toString("base64")]);
    } finally {
      await page.close();
    }
  };

  console.log(`${width} x ${height}; mean difference per channel (0-255) and share of pixels off by more than 8`);
  console.log("time s | steps vs smooth        | smooth vs smooth one pixel further | steps off the smooth path, px");
  const pixel = 1 / (width / 2); // scale that moves the picture's side edge by one pixel
  for (const seconds of [0, 5, 10, 17.5, 25, 32.5, 40, 45, 50, 55, 62.5, 75, 87.5, 95]) {
    const time = seconds * 1000;
    const share = easeInOut(seconds <= 50 ? seconds / 50 : 2 - seconds / 50);
    const scale = 1.03 + 0.06 * share;
    // The same moment one pixel further along the path (or back, at its end).
    const further = Math.min(1, share + pixel / 0.06) === 1 ? share - pixel / 0.06 : share + pixel / 0.06;
    const furtherTime = timeOf(further) * 50000;
    const [stepped, smooth, moved] = [await shoot(false, time), await shoot(true, time), await shoot(true, furtherTime)];
    const steps = await compare(stepped, smooth);
    const onePixel = await compare(smooth, moved);
    // Where the steps put the picture: the nearest step, held.
    const step = Math.floor(share * 60 + 0.5) / 60;
    const offPx = Math.abs(step - share) * 0.06 * (width / 2);
    const f = (r) => `${r.mean.toFixed(2)} / ${(100 * r.off).toFixed(1)} %`.padEnd(22);
    console.log(`${String(seconds).padStart(6)} | ${f(steps)} | ${f(onePixel)}             | ${offPx.toFixed(2)} (scale ${scale.toFixed(4)})`);
  }
} finally {
  await h.stop();
}
