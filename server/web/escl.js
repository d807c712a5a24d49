// SPDX-License-Identifier: MIT
// The page's eSCL client: reads the server's capabilities and status
// documents and scans through /eSCL/ScanJobs like any network client.
// Nothing here touches the page; page.js does that.
"use strict";

const Escl = (() => {
  const SCAN = "http://schemas.hp.com/imaging/escl/2011/05/03";
  const PWG = "http://www.pwg.org/schemas/2010/12/sm";
  const BASE = "/eSCL";
  // Regions are in 1/300 inch.
  const UNITS_PER_INCH = 300;

  function parse(text) {
    const doc = new DOMParser().parseFromString(text, "application/xml");
    if (doc.getElementsByTagName("parsererror").length > 0) throw new Error("the scanner sent a malformed document");
    return doc;
  }

  function all(node, ns, name) {
    return node ? Array.from(node.getElementsByTagNameNS(ns, name)) : [];
  }
  function first(node, ns, name) {
    return all(node, ns, name)[0] || null;
  }
  function text(node, ns, name) {
    const found = first(node, ns, name);
    return found ? found.textContent.trim() : "";
  }
  function number(node, ns, name) {
    const value = parseInt(text(node, ns, name), 10);
    return Number.isFinite(value) ? value : 0;
  }
  function unique(values) {
    return values.filter((value, index) => value !== "" && values.indexOf(value) === index);
  }
  // The first descendant named `local` in any namespace.
  function byLocalName(node, local) {
    return node ? Array.from(node.getElementsByTagName("*")).find((element) => element.localName === local) : null;
  }

  function readInputCaps(node) {
    const resolutions = [];
    for (const entry of all(node, SCAN, "DiscreteResolution")) {
      const x = number(entry, SCAN, "XResolution");
      if (x > 0 && x === number(entry, SCAN, "YResolution") && !resolutions.includes(x)) resolutions.push(x);
    }
    resolutions.sort((a, b) => a - b);
    const preview = byLocalName(node, "PreviewResolution");
    const previewDpi = preview ? parseInt(preview.textContent, 10) : NaN;
    return {
      minWidth: number(node, SCAN, "MinWidth"),
      maxWidth: number(node, SCAN, "MaxWidth"),
      minHeight: number(node, SCAN, "MinHeight"),
      maxHeight: number(node, SCAN, "MaxHeight"),
      modes: unique(all(node, SCAN, "ColorMode").map((element) => element.textContent.trim())),
      formats: unique(all(node, PWG, "DocumentFormat").concat(all(node, SCAN, "DocumentFormatExt"))
        .map((element) => element.textContent.trim())),
      resolutions,
      // The source's own preview resolution, else the lowest it offers.
      previewResolution: resolutions.includes(previewDpi) ? previewDpi : resolutions[0],
    };
  }

  // Each source the capabilities offer: { id, duplex, label, caps }.
  function readSources(doc) {
    const sources = [];
    const platen = first(doc, SCAN, "PlatenInputCaps");
    if (platen) sources.push({ id: "Platen", duplex: false, label: "Flatbed", caps: readInputCaps(platen) });
    const adf = first(doc, SCAN, "Adf");
    const simplex = first(adf, SCAN, "AdfSimplexInputCaps");
    const duplex = first(adf, SCAN, "AdfDuplexInputCaps");
    const duplexOption = all(adf, SCAN, "AdfOption").some((element) => element.textContent.trim() === "Duplex");
    if (simplex) sources.push({ id: "Feeder", duplex: false, label: "Feeder", caps: readInputCaps(simplex) });
    if (duplex || (simplex && duplexOption)) {
      sources.push({ id: "Feeder", duplex: true, label: "Feeder, both sides", caps: readInputCaps(duplex || simplex) });
    }
    return sources;
  }

  async function fetchDocument(path) {
    const response = await fetch(BASE + path, { cache: "no-store" });
    if (!response.ok) throw new Error(`${path} answered ${response.status}`);
    return parse(await response.text());
  }

  async function capabilities() {
    const doc = await fetchDocument("/ScannerCapabilities");
    return {
      version: text(doc, PWG, "Version") || "2.0",
      makeAndModel: text(doc, PWG, "MakeAndModel") || text(doc, SCAN, "MakeAndModel"),
      manufacturer: text(doc, SCAN, "Manufacturer"),
      serialNumber: text(doc, PWG, "SerialNumber"),
      uuid: text(doc, SCAN, "UUID"),
      sources: readSources(doc),
      feederCapacity: number(doc, SCAN, "FeederCapacity"),
    };
  }

  async function status() {
    const doc = await fetchDocument("/ScannerStatus");
    const reasons = [];
    for (const list of all(doc.documentElement, PWG, "StateReasons")) {
      if (list.parentNode === doc.documentElement) {
        for (const reason of all(list, PWG, "StateReason")) reasons.push(reason.textContent.trim());
      }
    }
    // Each job the scanner keeps: pages scanned and pages still to send.
    const jobs = all(doc, SCAN, "JobInfo").map((info) => ({
      uuid: text(info, PWG, "JobUuid"),
      state: text(info, PWG, "JobState"),
      completed: number(info, PWG, "ImagesCompleted"),
      toTransfer: number(info, PWG, "ImagesToTransfer"),
      reasons: all(info, PWG, "JobStateReason").map((element) => element.textContent.trim()),
    }));
    return {
      state: text(doc, PWG, "State"),
      adfState: text(doc, SCAN, "AdfState"),
      reasons: unique(reasons),
      jobs,
    };
  }

  // A ScanSettings document for `settings`: { version, source, duplex, mode,
  // resolution, format, x, y, width, height } (region in 1/300 inch).
  function settingsDocument(settings) {
    const doc = document.implementation.createDocument(SCAN, "scan:ScanSettings", null);
    const root = doc.documentElement;
    root.setAttributeNS("http://www.w3.org/2000/xmlns/", "xmlns:pwg", PWG);
    const add = (parent, ns, name, value) => {
      const element = doc.createElementNS(ns, name);
      if (value !== undefined) element.textContent = String(value);
      parent.appendChild(element);
      return element;
    };
    add(root, PWG, "pwg:Version", settings.version);
    const region = add(add(root, PWG, "pwg:ScanRegions"), PWG, "pwg:ScanRegion");
    add(region, PWG, "pwg:ContentRegionUnits", "escl:ThreeHundredthsOfInches");
    add(region, PWG, "pwg:XOffset", settings.x);
    add(region, PWG, "pwg:YOffset", settings.y);
    add(region, PWG, "pwg:Width", settings.width);
    add(region, PWG, "pwg:Height", settings.height);
    add(root, PWG, "pwg:InputSource", settings.source);
    if (settings.duplex) add(root, SCAN, "scan:Duplex", "true");
    add(root, SCAN, "scan:ColorMode", settings.mode);
    add(root, PWG, "pwg:DocumentFormat", settings.format);
    add(root, SCAN, "scan:DocumentFormatExt", settings.format);
    add(root, SCAN, "scan:XResolution", settings.resolution);
    add(root, SCAN, "scan:YResolution", settings.resolution);
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(doc);
  }

  // The server's reason for a refusal: its plain-text body, shortened.
  async function reason(response) {
    const body = (await response.text()).trim().slice(0, 300);
    return body ? `${body} (${response.status})` : `the scanner answered ${response.status}`;
  }

  function sleep(ms, signal) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(resolve, ms);
      signal.addEventListener("abort", () => {
        clearTimeout(timer);
        reject(new DOMException("cancelled", "AbortError"));
      }, { once: true });
    });
  }

  // Starts a job; its path (/eSCL/ScanJobs/<uuid>).
  async function createJob(settings) {
    const response = await fetch(BASE + "/ScanJobs", {
      method: "POST",
      headers: { "Content-Type": "text/xml" },
      body: settingsDocument(settings),
    });
    if (response.status !== 201) throw new Error(await reason(response));
    return new URL(response.headers.get("Location"), window.location.href).pathname;
  }

  // The job's next page as a Blob, or null when the job has no more pages.
  // `onBytes(count, size)` follows the page while it streams (`size` from
  // Content-Length, 0 when the body is sent as it is scanned); `signal`
  // aborts.
  async function nextPage(job, signal, onBytes) {
    for (;;) {
      const response = await fetch(job + "/NextDocument", { cache: "no-store", signal });
      if (response.status === 404) return null;
      if (response.status === 503) {
        const wait = Math.min(Math.max(parseFloat(response.headers.get("Retry-After")) || 1, 0.2), 5);
        await sleep(wait * 1000, signal);
        continue;
      }
      if (!response.ok) throw new Error(await reason(response));
      const size = parseInt(response.headers.get("Content-Length"), 10) || 0;
      onBytes(0, size);
      const reader = response.body.getReader();
      const chunks = [];
      let received = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        received += value.length;
        onBytes(received, size);
      }
      return new Blob(chunks, { type: response.headers.get("Content-Type") || "application/octet-stream" });
    }
  }

  async function cancelJob(job) {
    await fetch(job, { method: "DELETE" });
  }

  function millimetres(units) {
    return units * 25.4 / UNITS_PER_INCH;
  }
  function units(millimetres) {
    return Math.round(millimetres * UNITS_PER_INCH / 25.4);
  }

  // The job's uuid: the last part of its path.
  function jobUuid(job) {
    return job.slice(job.lastIndexOf("/") + 1);
  }

  return { capabilities, status, createJob, nextPage, cancelJob, jobUuid, millimetres, units };
})();
