// SPDX-License-Identifier: MIT
// The scanning page: fills the form from the scanner's own capabilities,
// follows its status, runs scans and previews through escl.js and shows the
// pages. Text from the server or the user only ever reaches the page through
// textContent, option labels and attributes, never as markup.
"use strict";

(() => {
  const MODE_NAMES = {
    RGB24: "Colour", RGB48: "Colour, 16 bits per sample", Grayscale8: "Grey",
    Grayscale16: "Grey, 16 bits", BlackAndWhite1: "Black and white",
  };
  const FORMAT_NAMES = {
    "image/png": "PNG", "image/jpeg": "JPEG", "application/pdf": "PDF", "image/tiff": "TIFF",
  };
  const EXTENSIONS = { "image/png": "png", "image/jpeg": "jpg", "application/pdf": "pdf", "image/tiff": "tif" };
  // Formats the browser shows as a picture.
  const SHOWN = ["image/png", "image/jpeg"];
  // Width x height in millimetres.
  const PAPER_SIZES = [
    ["A3", 297, 420], ["B4", 250, 353], ["Legal", 215.9, 355.6], ["A4", 210, 297], ["Letter", 215.9, 279.4],
    ["B5", 176, 250], ["A5", 148, 210], ["A6", 105, 148], ["Photo 10 × 15 cm", 101.6, 152.4],
  ];
  const STATUS_INTERVAL_MS = 2000;

  const $ = (id) => document.getElementById(id);
  const form = $("settings");
  const fields = {
    source: $("source"), mode: $("mode"), resolution: $("resolution"), format: $("format"), pages: $("pages"),
    paper: $("paper"), x: $("area-x"), y: $("area-y"), width: $("area-width"), height: $("area-height"),
  };
  const AREA_KEYS = ["x", "y", "width", "height"];

  let caps = null;
  // The scan area in 1/300 inch; the number fields show it in millimetres.
  let area = { x: 0, y: 0, width: 0, height: 0 };
  // The running job: { path, controller }.
  let running = null;
  let pageCount = 0;

  function source() {
    return caps.sources[Number(fields.source.value)] || caps.sources[0];
  }

  // Fills `select` with [value, label] entries and keeps its choice when
  // `keep` and still offered, else takes the first of `preferred` offered.
  function fillSelect(select, entries, keep, preferred = []) {
    const previous = select.value;
    select.replaceChildren(...entries.map(([value, label]) => new Option(label, value)));
    const offered = (value) => entries.some(([candidate]) => candidate === value);
    const choice = keep && offered(previous) ? previous : preferred.find(offered);
    if (choice !== undefined) select.value = choice;
  }

  function showMessage(text) {
    $("message").textContent = text;
  }

  function showArea() {
    for (const key of AREA_KEYS) fields[key].value = Escl.millimetres(area[key]).toFixed(1);
    const input = source().caps;
    const box = $("preview-area");
    if (input.maxWidth > 0 && input.maxHeight > 0) {
      box.style.left = `${(100 * area.x) / input.maxWidth}%`;
      box.style.top = `${(100 * area.y) / input.maxHeight}%`;
      box.style.width = `${(100 * area.width) / input.maxWidth}%`;
      box.style.height = `${(100 * area.height) / input.maxHeight}%`;
    }
  }

  // Keeps the area inside the source's limits.
  function clampArea() {
    const input = source().caps;
    area.width = Math.min(Math.max(area.width, input.minWidth), input.maxWidth);
    area.height = Math.min(Math.max(area.height, input.minHeight), input.maxHeight);
    area.x = Math.min(Math.max(area.x, 0), input.maxWidth - area.width);
    area.y = Math.min(Math.max(area.y, 0), input.maxHeight - area.height);
  }

  function choosePaper() {
    const input = source().caps;
    if (fields.paper.value === "custom") return;
    if (fields.paper.value === "whole") {
      area = { x: 0, y: 0, width: input.maxWidth, height: input.maxHeight };
    } else {
      const [, width, height] = PAPER_SIZES[Number(fields.paper.value)];
      area = { x: 0, y: 0, width: Escl.units(width), height: Escl.units(height) };
    }
    clampArea();
    showArea();
  }

  function fillSource() {
    const input = source().caps;
    fillSelect(fields.mode, input.modes.map((mode) => [mode, MODE_NAMES[mode] || mode]), true, ["RGB24", "Grayscale8"]);
    fillSelect(fields.resolution, input.resolutions.map((dpi) => [String(dpi), `${dpi} dpi`]), true, ["300", "200"]);
    fillSelect(fields.format, input.formats.map((format) => [format, FORMAT_NAMES[format] || format]), true,
      ["image/jpeg", "image/png"]);
    const whole = `Whole area (${Escl.millimetres(input.maxWidth).toFixed(0)} × ` +
      `${Escl.millimetres(input.maxHeight).toFixed(0)} mm)`;
    const papers = [["whole", whole]];
    PAPER_SIZES.forEach(([name, width, height], index) => {
      const w = Escl.units(width);
      const h = Escl.units(height);
      if (w <= input.maxWidth && h <= input.maxHeight && w >= input.minWidth && h >= input.minHeight) {
        papers.push([String(index), `${name} (${width} × ${height} mm)`]);
      }
    });
    papers.push(["custom", "Custom"]);
    fillSelect(fields.paper, papers, true);
    $("pages-field").hidden = source().id !== "Feeder";
    for (const key of AREA_KEYS) {
      fields[key].max = Escl.millimetres(key === "x" || key === "width" ? input.maxWidth : input.maxHeight).toFixed(1);
    }
    $("preview-box").hidden = true;
    choosePaper();
    clampArea();
    showArea();
  }

  function describeState(status) {
    const parts = [];
    const state = { Idle: "Ready", Processing: "Scanning", Testing: "Testing", Stopped: "Stopped" }[status.state];
    parts.push(state || status.state || "Unknown state");
    if (status.adfState) {
      const feeder = {
        ScannerAdfLoaded: "paper in the feeder", ScannerAdfEmpty: "feeder empty", ScannerAdfJam: "paper jam in the feeder",
        ScannerAdfDoorOpen: "feeder open", ScannerAdfMispick: "feeder could not pick a sheet",
      }[status.adfState];
      parts.push(feeder || status.adfState.replace(/^ScannerAdf/, "feeder: ").replace(/([a-z])([A-Z])/g, "$1 $2").toLowerCase());
    }
    for (const reason of status.reasons) {
      if (reason && reason !== "none") parts.push(reason.replace(/-/g, " "));
    }
    return parts.join(" · ");
  }

  async function refreshStatus() {
    try {
      $("device-state").textContent = describeState(await Escl.status());
    } catch (error) {
      $("device-state").textContent = "The scanner cannot be reached";
    }
  }

  function readArea() {
    for (const key of AREA_KEYS) {
      const value = parseFloat(fields[key].value);
      if (Number.isFinite(value) && value >= 0) area[key] = Escl.units(value);
    }
  }

  function settingsFor(preview) {
    const chosen = source();
    if (!preview) {
      return {
        version: caps.version, source: chosen.id, duplex: chosen.duplex, mode: fields.mode.value,
        resolution: Number(fields.resolution.value), format: fields.format.value, ...area,
      };
    }
    const input = chosen.caps;
    const mode = ["RGB24", "Grayscale8"].find((m) => input.modes.includes(m)) || input.modes[0];
    return {
      version: caps.version, source: chosen.id, duplex: false, mode, resolution: input.previewResolution,
      format: SHOWN.find((f) => input.formats.includes(f)), x: 0, y: 0, width: input.maxWidth, height: input.maxHeight,
    };
  }

  function setBusy(busy) {
    const cancel = $("cancel");
    const hadFocus = document.activeElement === cancel;
    $("scan").disabled = busy;
    $("preview").disabled = busy || !SHOWN.some((f) => source().caps.formats.includes(f));
    cancel.disabled = !busy;
    for (const element of form.querySelectorAll("select, input")) element.disabled = busy;
    $("progress-box").hidden = !busy;
    if (!busy && hadFocus) $("scan").focus();
  }

  function showProgress(page, bytes) {
    const size = bytes >= 1e6 ? `${(bytes / 1e6).toFixed(1)} MB` : `${Math.round(bytes / 1e3)} kB`;
    $("progress-text").textContent = bytes > 0 ? `Page ${page}: ${size} received` : `Waiting for page ${page}…`;
  }

  function addPage(blob) {
    pageCount += 1;
    const number = String(pageCount).padStart(3, "0");
    const url = URL.createObjectURL(blob);
    const item = document.createElement("li");
    const figure = document.createElement("figure");
    if (SHOWN.includes(blob.type)) {
      const image = document.createElement("img");
      image.src = url;
      image.alt = `Page ${pageCount}`;
      figure.appendChild(image);
    }
    const caption = document.createElement("figcaption");
    const link = document.createElement("a");
    link.href = url;
    link.download = `scan-${number}.${EXTENSIONS[blob.type] || "bin"}`;
    const kb = Math.max(1, Math.round(blob.size / 1e3));
    link.textContent = `Download page ${pageCount} (${FORMAT_NAMES[blob.type] || blob.type}, ${kb} kB)`;
    caption.appendChild(link);
    figure.appendChild(caption);
    item.appendChild(figure);
    $("page-list").appendChild(item);
    $("no-pages").hidden = true;
  }

  function showPreview(blob) {
    const image = $("preview-image");
    if (image.src) URL.revokeObjectURL(image.src);
    image.src = URL.createObjectURL(blob);
    $("preview-box").hidden = false;
    showArea();
  }

  // Runs one job to its end: every page (at most `limit`, 0: all) goes to
  // `deliver`. The job is cancelled when the user cancels or stops early.
  async function runJob(settings, limit, deliver) {
    const controller = new AbortController();
    running = { path: null, controller };
    setBusy(true);
    showMessage("");
    showProgress(1, 0);
    let delivered = 0;
    try {
      running.path = await Escl.createJob(settings);
      refreshStatus();
      for (;;) {
        if (limit > 0 && delivered >= limit) {
          await Escl.cancelJob(running.path);
          break;
        }
        const page = await Escl.nextPage(running.path, controller.signal, (bytes) => showProgress(delivered + 1, bytes));
        if (page === null) break;
        delivered += 1;
        deliver(page);
        showProgress(delivered + 1, 0);
      }
      showMessage(delivered === 1 ? "1 page scanned." : `${delivered} pages scanned.`);
    } catch (error) {
      if (controller.signal.aborted) showMessage(`Cancelled after ${delivered} ${delivered === 1 ? "page" : "pages"}.`);
      else showMessage(`The scan failed: ${error.message}`);
    } finally {
      running = null;
      setBusy(false);
      refreshStatus();
    }
  }

  async function cancel() {
    if (!running) return;
    const { path, controller } = running;
    controller.abort();
    if (path) {
      try {
        await Escl.cancelJob(path);
      } catch (error) {
        // The job's page stream has ended already; the status will tell.
      }
    }
  }

  // Dragging on the preview draws the scan area.
  function followDrag() {
    const frame = $("preview-frame");
    let start = null;
    const point = (event) => {
      const box = frame.getBoundingClientRect();
      const input = source().caps;
      const fx = Math.min(Math.max((event.clientX - box.left) / box.width, 0), 1);
      const fy = Math.min(Math.max((event.clientY - box.top) / box.height, 0), 1);
      return { x: Math.round(fx * input.maxWidth), y: Math.round(fy * input.maxHeight) };
    };
    const update = (event) => {
      const now = point(event);
      area = {
        x: Math.min(start.x, now.x), y: Math.min(start.y, now.y),
        width: Math.abs(now.x - start.x), height: Math.abs(now.y - start.y),
      };
      clampArea();
      showArea();
    };
    frame.addEventListener("pointerdown", (event) => {
      if (running) return;
      event.preventDefault();
      frame.setPointerCapture(event.pointerId);
      start = point(event);
      fields.paper.value = "custom";
      update(event);
    });
    frame.addEventListener("pointermove", (event) => { if (start) update(event); });
    const end = (event) => {
      if (!start) return;
      update(event);
      start = null;
    };
    frame.addEventListener("pointerup", end);
    frame.addEventListener("pointercancel", end);
  }

  function connect() {
    fields.source.addEventListener("change", fillSource);
    fields.paper.addEventListener("change", choosePaper);
    for (const key of AREA_KEYS) {
      fields[key].addEventListener("change", () => {
        readArea();
        fields.paper.value = "custom";
        clampArea();
        showArea();
      });
    }
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      if (running) return;
      readArea();
      clampArea();
      showArea();
      const pages = source().id === "Feeder" ? Math.max(0, parseInt(fields.pages.value, 10) || 0) : 0;
      runJob(settingsFor(false), pages, addPage);
    });
    $("preview").addEventListener("click", () => {
      if (!running) runJob(settingsFor(true), 1, showPreview);
    });
    $("cancel").addEventListener("click", cancel);
    followDrag();
  }

  // The front of several scanners (korval serve --config) lists them, and
  // each scans from its own page; a scanner's own page lists only itself.
  async function showScanners() {
    let list;
    try {
      const response = await fetch("/korval/scanners", { cache: "no-store" });
      list = response.ok ? await response.json() : null;
    } catch (error) {
      return false;
    }
    if (!Array.isArray(list) || list.some((entry) => entry.escl && new URL(entry.escl).origin === location.origin)) {
      return false;
    }
    form.hidden = true;
    $("pages-title").parentElement.hidden = true;
    $("device-name").textContent = document.title = "Scanners";
    $("device-state").textContent = `${list.length} scanners`;
    $("scanner-list").replaceChildren(...list.map((entry) => {
      const item = document.createElement("li");
      const label = `${entry.name}: ${entry.model} (${entry.state})`;
      if (entry.escl) {
        const link = document.createElement("a");
        link.href = entry.escl.replace(/\/eSCL$/, "/");
        link.textContent = label;
        item.append(link);
      } else {
        item.textContent = label;
      }
      return item;
    }));
    $("scanners").hidden = false;
    document.body.dataset.ready = "true";
    return true;
  }

  async function start() {
    if (await showScanners()) return;
    try {
      caps = await Escl.capabilities();
    } catch (error) {
      $("device-state").textContent = "The scanner cannot be reached";
      showMessage(`Cannot read the scanner's capabilities: ${error.message}`);
      return;
    }
    if (caps.sources.length === 0) {
      showMessage("The scanner offers no source.");
      return;
    }
    const name = caps.makeAndModel || "Scanner";
    $("device-name").textContent = name;
    document.title = name;
    const details = [caps.manufacturer, caps.serialNumber && `serial ${caps.serialNumber}`, caps.uuid && `UUID ${caps.uuid}`];
    $("device-model").textContent = details.filter(Boolean).join(" · ");
    fillSelect(fields.source, caps.sources.map((entry, index) => [String(index), entry.label]), false);
    fillSource();
    connect();
    setBusy(false);
    await refreshStatus();
    setInterval(() => { if (!document.hidden) refreshStatus(); }, STATUS_INTERVAL_MS);
    document.body.dataset.ready = "true";
  }

  start();
})();
