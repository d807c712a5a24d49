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
  // Regions whose people print on Letter (CLDR's paper-size preference);
  // everywhere else A4 is the common paper.
  const LETTER_REGIONS = ["BZ", "CA", "CL", "CO", "CR", "GT", "MX", "NI", "PA", "PH", "PR", "SV", "US", "VE"];
  const STATUS_INTERVAL_MS = 2000;
  // How often a running job's page count is read from the scanner.
  const JOB_INTERVAL_MS = 500;
  // The single-column layout (see style.css).
  const NARROW = window.matchMedia("(max-width: 49.99rem)");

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
  // The pages pane: every file held, { name, blob, pages }, and the number
  // of pages they hold together.
  const held = [];
  let pagesHeld = 0;
  // Whether the person chose the paper size (else each source gets the
  // common one it fits).
  let paperChosen = false;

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

  // The message beside the buttons; `error` shows it as one.
  function showMessage(text, error = false) {
    const message = $("message");
    message.textContent = text;
    message.classList.toggle("error", error);
  }

  function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
  }

  // The common paper sizes in the order the browser's locale prefers.
  function commonPapers() {
    let region = "";
    try {
      const locale = new Intl.Locale(navigator.language || "en");
      region = locale.region || locale.maximize().region || "";
    } catch (error) {
      // Not a language tag: A4 first.
    }
    return LETTER_REGIONS.includes(region.toUpperCase()) ? ["Letter", "A4"] : ["A4", "Letter"];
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
    // The common paper the source fits, else its whole area.
    const preferred = commonPapers().map((name) => String(PAPER_SIZES.findIndex(([paper]) => paper === name)));
    fillSelect(fields.paper, papers, paperChosen, [...preferred, "whole"]);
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
      // The feeder's hatch is the flatbed's lid as well: with the flatbed
      // chosen it is the scanner's cover that is open.
      const flatbed = source().id === "Platen";
      const feeder = {
        ScannerAdfLoaded: "paper in the feeder", ScannerAdfEmpty: "feeder empty", ScannerAdfJam: "paper jam in the feeder",
        ScannerAdfDoorOpen: flatbed ? "cover open" : "feeder open",
        ScannerAdfHatchOpen: flatbed ? "cover open" : "feeder cover open",
        ScannerAdfMispick: "feeder could not pick a sheet",
        ScannerAdfMultipickDetected: "the feeder took several sheets at once",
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
      const status = await Escl.status();
      $("device-state").textContent = describeState(status);
      return status;
    } catch (error) {
      $("device-state").textContent = "The scanner cannot be reached";
      return null;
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
    $("download-all").disabled = busy;
    if (!busy && hadFocus) $("scan").focus();
  }

  function sizeText(bytes) {
    if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
    return `${bytes > 0 ? Math.max(1, Math.round(bytes / 1e3)) : 0} kB`;
  }

  // The running job's progress: { page (0: the job is being started),
  // total (0: not known), done (pages complete), bytes, size (the page's,
  // 0: not known), preview }.
  function showProgress(progress) {
    const { page, total, done, bytes, size, preview } = progress;
    const what = page === 0 ? "Starting the scan…" : preview ? "Preview"
      : total > 0 ? `Page ${page} of ${total}` : `Page ${page}`;
    // Only the page's number is announced; the byte count changes too often.
    const pageText = $("progress-page");
    if (pageText.textContent !== what) pageText.textContent = what;
    $("progress-bytes").textContent = bytes > 0 ? `· ${sizeText(bytes)}${size > 0 ? ` of ${sizeText(size)}` : ""} received`
      : "· waiting for the scanner…";
    const bar = $("progress");
    if (total > 0) {
      bar.max = total;
      bar.value = Math.min(total, done + (size > 0 ? Math.min(bytes / size, 1) : 0));
    } else {
      bar.removeAttribute("value");
    }
  }

  function showPagesSummary() {
    const files = held.length;
    const arriving = $("page-list").querySelector("li.arriving") !== null;
    $("pages-summary").textContent = pagesHeld === 0 ? (arriving ? "Receiving the first page…" : "No pages scanned yet.")
      : `${plural(pagesHeld, "page", "pages")} scanned${files > 0 && files !== pagesHeld ? ` in ${plural(files, "file", "files")}` : ""}.`;
    const all = $("download-all");
    all.hidden = files < 2;
    all.textContent = `Download all (${plural(pagesHeld, "page", "pages")}, ZIP)`;
  }

  // The pages pane's entry of the page being received: a placeholder until
  // the page is complete.
  function arrivingItem() {
    let item = $("page-list").querySelector("li.arriving");
    if (!item) {
      item = document.createElement("li");
      item.className = "arriving";
      const figure = document.createElement("figure");
      const box = document.createElement("div");
      box.className = "placeholder";
      box.setAttribute("aria-hidden", "true");
      figure.appendChild(box);
      figure.appendChild(document.createElement("figcaption"));
      item.appendChild(figure);
      $("page-list").appendChild(item);
      showPagesSummary();
      if (NARROW.matches) item.scrollIntoView({ block: "nearest" });
    }
    return item;
  }

  function dropArrivingItem() {
    const item = $("page-list").querySelector("li.arriving");
    if (item) item.remove();
    showPagesSummary();
  }

  // Adds a received file holding `pages` pages to the pane.
  function addFile(blob, pages) {
    const first = pagesHeld + 1;
    const last = pagesHeld + pages;
    const title = pages === 1 ? `Page ${first}` : `Pages ${first}–${last}`;
    const name = `scan-${String(first).padStart(3, "0")}.${EXTENSIONS[blob.type] || "bin"}`;
    const url = URL.createObjectURL(blob);
    const item = arrivingItem();
    item.className = "";
    const figure = item.firstChild;
    if (SHOWN.includes(blob.type)) {
      // The thumbnail opens the page at full size.
      const open = document.createElement("button");
      open.type = "button";
      open.className = "thumbnail";
      open.setAttribute("aria-label", `Show ${title.toLowerCase()} at full size`);
      const image = document.createElement("img");
      image.src = url;
      image.alt = title;
      open.appendChild(image);
      open.addEventListener("click", () => openViewer(url, title));
      figure.replaceChild(open, figure.firstChild);
    } else {
      figure.firstChild.textContent = FORMAT_NAMES[blob.type] || blob.type;
    }
    const caption = figure.lastChild;
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    const format = FORMAT_NAMES[blob.type] || blob.type;
    link.textContent = pages === 1 ? `Download page ${first} (${format}, ${sizeText(blob.size)})`
      : `Download pages ${first}–${last} (one ${format}, ${plural(pages, "page", "pages")}, ${sizeText(blob.size)})`;
    caption.replaceChildren(link);
    held.push({ name, blob, pages });
    pagesHeld = last;
    showPagesSummary();
  }

  function openViewer(url, title) {
    $("viewer-title").textContent = title;
    $("viewer-image").src = url;
    $("viewer-image").alt = title;
    $("viewer").showModal();
  }

  // Every file of the pane in one ZIP archive, as a download.
  async function downloadAll() {
    const archive = await Zip.archive(held);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(archive);
    link.download = "scans.zip";
    document.body.appendChild(link);
    link.click();
    link.remove();
    // The download has taken the bytes once the click's task is done.
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function showPreview(blob) {
    const image = $("preview-image");
    if (image.src) URL.revokeObjectURL(image.src);
    image.src = URL.createObjectURL(blob);
    $("preview-box").hidden = false;
    showArea();
    if (NARROW.matches) $("preview-box").scrollIntoView({ block: "start" });
  }

  // The job's entry in the scanner's status, null when it is not there.
  async function jobInfo(path) {
    const status = await refreshStatus();
    const uuid = Escl.jobUuid(path);
    return status ? status.jobs.find((job) => job.uuid === uuid) || null : null;
  }

  // How many pages the job will send: the scanner's count at its start,
  // at most `limit`; 0 when not known (a stack of documents larger than
  // any feeder holds).
  function expectedPages(info, limit, settings) {
    if (settings.source === "Platen") return 1;
    if (!info || info.toTransfer === 0) return limit;
    const capacity = caps.feederCapacity * (settings.duplex ? 2 : 1);
    if (capacity > 0 && info.toTransfer > capacity) return limit;
    return limit > 0 ? Math.min(limit, info.toTransfer) : info.toTransfer;
  }

  // Runs one job to its end: every file (at most `limit` pages, 0: all)
  // goes to `deliver(blob, pages)`. The job is cancelled when the user
  // cancels or stops early. A preview is not a page.
  async function runJob(settings, limit, deliver, preview) {
    const controller = new AbortController();
    running = { path: null, controller };
    setBusy(true);
    showMessage("");
    // On one column the form, greyed out, gives way to the pages; the
    // buttons' bar stays at the foot of the window.
    if (NARROW.matches && !preview) $("pages-box").scrollIntoView({ block: "start" });
    const progress = { page: 0, total: preview ? 1 : 0, done: 0, bytes: 0, size: 0, preview };
    showProgress(progress);
    const pdf = settings.format === "application/pdf";
    let delivered = 0;
    let follow = null;
    try {
      running.path = await Escl.createJob(settings);
      const info = await jobInfo(running.path);
      if (!preview) progress.total = expectedPages(info, limit, settings);
      progress.page = 1;
      showProgress(progress);
      // A PDF comes as one body: the scanner's count says which page of it
      // is being scanned.
      if (pdf) {
        const path = running.path;
        follow = setInterval(async () => {
          const now = await jobInfo(path);
          if (!now || running === null || running.path !== path) return;
          progress.done = Math.min(now.completed, progress.total || now.completed);
          progress.page = progress.total > 0 ? Math.min(now.completed + 1, progress.total) : now.completed + 1;
          showProgress(progress);
        }, JOB_INTERVAL_MS);
      }
      for (;;) {
        if (limit > 0 && delivered >= limit) {
          await Escl.cancelJob(running.path);
          break;
        }
        const page = await Escl.nextPage(running.path, controller.signal, (bytes, size) => {
          progress.bytes = bytes;
          progress.size = size;
          if (!preview) {
            // A PDF's pages arrive in its one body, so its entry names the
            // page being scanned.
            const number = pagesHeld + (pdf ? progress.page : 1);
            arrivingItem().querySelector("figcaption").textContent = `Page ${number}: ${sizeText(bytes)} received`;
          }
          showProgress(progress);
        });
        if (page === null) break;
        let pages = 1;
        if (pdf) {
          const done = await jobInfo(running.path);
          pages = Math.max(1, done ? done.completed : progress.page);
        }
        delivered += pages;
        deliver(page, pages);
        if (pdf) break;
        progress.done = delivered;
        progress.page = progress.total > 0 ? Math.min(delivered + 1, progress.total) : delivered + 1;
        progress.bytes = 0;
        progress.size = 0;
        showProgress(progress);
      }
      if (preview) showMessage(delivered > 0 ? "Preview ready." : "The scanner sent no preview.", delivered === 0);
      else showMessage(`${plural(delivered, "page", "pages")} scanned${pdf && delivered > 1 ? " into one PDF" : ""}.`);
    } catch (error) {
      if (controller.signal.aborted) showMessage(`Cancelled after ${plural(delivered, "page", "pages")}.`);
      else showMessage(`The scan failed: ${error.message}`, true);
    } finally {
      if (follow) clearInterval(follow);
      running = null;
      dropArrivingItem();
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
      paperChosen = true;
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
    fields.source.addEventListener("change", () => {
      fillSource();
      refreshStatus();
    });
    fields.paper.addEventListener("change", () => {
      paperChosen = true;
      choosePaper();
    });
    for (const key of AREA_KEYS) {
      fields[key].addEventListener("change", () => {
        readArea();
        fields.paper.value = "custom";
        paperChosen = true;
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
      runJob(settingsFor(false), pages, addFile, false);
    });
    $("preview").addEventListener("click", () => {
      if (!running) runJob(settingsFor(true), 1, showPreview, true);
    });
    $("cancel").addEventListener("click", cancel);
    $("download-all").addEventListener("click", () => {
      downloadAll().catch((error) => showMessage(`The archive could not be made: ${error.message}`, true));
    });
    $("viewer-close").addEventListener("click", () => $("viewer").close());
    followDrag();
  }

  // A scanner's addresses as network clients are given them.
  function addressesOf(entry) {
    return [entry.escl && `eSCL ${entry.escl}`, entry.wsd && `WSD ${entry.wsd}`].filter(Boolean).join(" · ");
  }

  // The front of several scanners (korval serve --config) lists them, and
  // each scans from its own page; a scanner's own page lists only itself,
  // and shows its addresses.
  async function showScanners() {
    let list;
    try {
      const response = await fetch("/korval/scanners", { cache: "no-store" });
      list = response.ok ? await response.json() : null;
    } catch (error) {
      return false;
    }
    if (!Array.isArray(list)) return false;
    const self = list.find((entry) => entry.escl && new URL(entry.escl).origin === location.origin);
    if (self) {
      $("device-addresses").textContent = addressesOf(self);
      return false;
    }
    $("controls").hidden = true;
    $("pages-box").hidden = true;
    $("device-name").textContent = document.title = "Scanners";
    $("device-state").textContent = `${list.length} scanners`;
    $("scanner-list").replaceChildren(...list.map((entry) => {
      const item = document.createElement("li");
      const label = `${entry.name}: ${entry.model} (${entry.state})`;
      if (entry.escl) {
        const link = document.createElement("a");
        link.href = entry.escl.replace(/\/eSCL$/, "/");
        link.textContent = label;
        const addresses = document.createElement("span");
        addresses.className = "quiet";
        addresses.textContent = ` ${addressesOf(entry)}`;
        item.append(link, addresses);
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
