// The pictures' forms, which the page, the Steam shortcut and the window rely on.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { ROOT } from "./support.mjs";

const read = (file) => fs.readFileSync(path.join(ROOT, file));

// The frame header of a JPEG: its kind (0xC0 baseline, 0xC2 progressive), size and components.
function jpegFrame(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, "JPEG start");
  let at = 2;
  while (at + 4 <= bytes.length) {
    assert.equal(bytes[at], 0xff, `marker at ${at}`);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return {
        marker,
        height: bytes.readUInt16BE(at + 5),
        width: bytes.readUInt16BE(at + 7),
        components: bytes[at + 9],
      };
    }
    at += 2 + length;
  }
  throw new Error("no frame header");
}

function pngHeader(bytes) {
  assert.equal(bytes.subarray(0, 8).toString("hex"), "89504e470d0a1a0a", "PNG signature");
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

const rects = (svg) =>
  Array.from(svg.matchAll(/<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="#[0-9a-f]{6}"\/>/g), (m) =>
    m.slice(1).map(Number),
  );

test("logo.svg: a 36 by 20 view box of 155 unit squares in several colours, crisp", () => {
  const svg = read("ui/logo.svg").toString();
  assert.match(svg, /viewBox="0 0 36 20"/);
  assert.match(svg, /shape-rendering="crispEdges"/);
  const squares = rects(svg);
  assert.equal(squares.length, 155);
  assert.equal((svg.match(/<rect /g) ?? []).length, 155);
  for (const [x, y, w, hgt] of squares) {
    assert.ok(w === 1 && hgt === 1 && x < 36 && y < 20, `${x},${y}`);
  }
  assert.equal(new Set(squares.map(([x, y]) => `${x},${y}`)).size, 155, "no square drawn twice");
  assert.ok(new Set(svg.match(/fill="#[0-9a-f]{6}"/g)).size >= 3);
});

test("icon.svg: a 64 by 64 view box of 4-unit squares, crisp", () => {
  const svg = read("ui/icon.svg").toString();
  assert.match(svg, /viewBox="0 0 64 64"/);
  assert.match(svg, /shape-rendering="crispEdges"/);
  const squares = rects(svg);
  assert.ok(squares.length > 0);
  assert.equal((svg.match(/<rect /g) ?? []).length, squares.length);
  for (const [x, y, w, hgt] of squares) {
    assert.ok(w === 4 && hgt === 4 && x % 4 === 0 && y % 4 === 0 && x < 64 && y < 64, `${x},${y}`);
  }
});

test("bg.jpg: a progressive JPEG of 1400 by 788 pixels with three components", () => {
  assert.deepEqual(jpegFrame(read("ui/bg.jpg")), { marker: 0xc2, width: 1400, height: 788, components: 3 });
});

test("the Steam library pictures", () => {
  for (const [file, width, height] of [
    ["assets/steam/library_600x900.jpg", 600, 900],
    ["assets/steam/header_920x430.jpg", 920, 430],
    ["assets/steam/hero_1920x620.jpg", 1920, 620],
  ]) {
    assert.deepEqual(jpegFrame(read(file)), { marker: 0xc0, width, height, components: 3 }, file);
  }
  for (const [file, width, height] of [
    ["assets/steam/logo_1080x600.png", 1080, 600],
    ["assets/steam/icon_512x512.png", 512, 512],
  ]) {
    assert.deepEqual(pngHeader(read(file)), { width, height, depth: 8, colourType: 6 }, file);
  }
});

test("the window icons", () => {
  for (const size of [32, 64, 128, 256]) {
    const file = `assets/icons/icon-${size}.png`;
    assert.deepEqual(pngHeader(read(file)), { width: size, height: size, depth: 8, colourType: 6 }, file);
  }
});
