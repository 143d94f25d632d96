// Usage: node release-order.cjs MODULES WORKFLOWS_DIR
// What a tag starts, read from the workflow files: windows.yml starts on no pushed tag (a push
// trigger without `branches` or `tags` runs for tags too) and can be called; release.yml calls
// it, and its job that drafts the release (`gh release create`) needs, directly, the job that
// calls windows.yml and the one that runs check-release.sh; release.yml runs one at a time per
// tag (a concurrency group of the tag, which does not cancel a running one). No job of
// windows.yml has an `if:`: a skipped job there would skip release.yml's build and draft
// (jobs.<job_id>.needs: "a failure or skip applies to all jobs in the dependency chain"). A job
// that runs on windows-11-arm, which GitHub gives to public repositories only, picks it only
// where the repository is not private, and a step of it says so where it is; it runs the arm64
// test folder natively and the x64 one emulated, and a step that never fails (continue-on-error)
// prints the scan kernels' speed beside the read loop's (bench/scan_windows.cpp). Only the job that
// attests (actions/attest-build-provenance) may, and only after its release/verify-release.sh.
// Prints each fault; exits 1 if any.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const [modules, dir] = process.argv.slice(2);
const YAML = require(path.resolve(modules, "node_modules", "yaml"));
const read = (name) => YAML.parse(fs.readFileSync(path.join(dir, name), "utf8"));
const faults = [];
const windows = read("windows.yml");
const release = read("release.yml");

const on = windows.on || {};
const push = on.push;
if (push !== undefined) {
  if (!push || !push.branches || push.tags || push["tags-ignore"]) {
    faults.push("windows.yml: its push trigger starts on tags too (give it branches, and no tags)");
  }
}
if (!("workflow_call" in on)) faults.push("windows.yml: no workflow_call, so release.yml cannot call it");

const jobs = Object.entries(release.jobs || {});
const runs = (job, text) => (job.steps || []).some((step) => typeof step.run === "string" && step.run.includes(text));
const caller = jobs.find(([, job]) => job.uses === "./.github/workflows/windows.yml");
const checker = jobs.find(([, job]) => runs(job, "release/check-release.sh"));
const drafts = jobs.filter(([, job]) => runs(job, "gh release create"));
if (!caller) faults.push("release.yml: no job calls ./.github/workflows/windows.yml");
if (!checker) faults.push("release.yml: no job runs release/check-release.sh");
if (drafts.length === 0) faults.push("release.yml: no job runs gh release create");
for (const [name, job] of drafts) {
  const needs = [].concat(job.needs || []);
  for (const [other] of [caller, checker].filter(Boolean)) {
    if (!needs.includes(other)) faults.push(`release.yml: ${name} drafts the release without waiting for ${other}`);
  }
}
const concurrency = typeof release.concurrency === "string" ? { group: release.concurrency } : release.concurrency || {};
const group = String(concurrency.group || "");
for (const tag of ["inputs.tag", "github.event.release.tag_name", "github.ref_name"]) {
  if (!group.includes(tag)) faults.push(`release.yml: its concurrency group '${group}' is not of the tag: no ${tag}`);
}
if (concurrency["cancel-in-progress"] !== false) faults.push("release.yml: its concurrency must not cancel a run in progress");

const squeeze = (text) => String(text || "").replace(/\s+/g, "");
const windowsJobs = Object.entries(windows.jobs || {});
for (const [name, job] of windowsJobs) {
  if (job.if !== undefined) faults.push(`windows.yml: ${name} has an if: (${job.if}), and a skipped job skips release.yml's build and draft`);
}
const arm = windowsJobs.filter(([, job]) => String(job["runs-on"] || "").includes("windows-11-arm"));
for (const [name, job] of arm) {
  if (!/github\.event\.repository\.private&&'[^']+'\|\|'windows-11-arm'/.test(squeeze(job["runs-on"]))) {
    faults.push(`windows.yml: ${name} runs on windows-11-arm also in a private repository, where GitHub has none`);
  }
  const said = (job.steps || []).some((step) => /^(\$\{\{)?github\.event\.repository\.private(\}\})?$/.test(squeeze(step.if)) &&
    typeof step.run === "string" && step.run.includes("windows-11-arm"));
  if (!said) faults.push(`windows.yml: ${name} does not say, in a private repository, that windows-11-arm did not run`);
  for (const folder of ["windows-tests-win-arm64", "windows-tests-win64"]) {
    const fetched = (job.steps || []).some((step) => String(step.uses || "").startsWith("actions/download-artifact@") && step.with && step.with.name === folder);
    if (!fetched || !runs(job, `${folder}\\run-windows-tests.cmd`)) faults.push(`windows.yml: ${name} does not run the ${folder} folder`);
  }
  const bench = (job.steps || []).find((step) => typeof step.run === "string" && step.run.includes("scan_windows.exe"));
  if (!bench) faults.push(`windows.yml: ${name} prints no scan kernel's speed beside the read loop's (scan_windows.exe)`);
  else if (bench["continue-on-error"] !== true) faults.push(`windows.yml: ${name}'s scan benchmark can fail the job (no continue-on-error: true)`);
}
// The attestation: a job that attests holds id-token and attestations write, and attests only
// after its release/verify-release.sh; no other job, nor the whole workflow, holds them.
const stepAt = (job, test) => (job.steps || []).findIndex(test);
const attests = (job) => stepAt(job, (step) => typeof step.uses === "string" && step.uses.startsWith("actions/attest-build-provenance@"));
const mayAttest = (p) => p === "write-all" || (p && typeof p === "object" && (p["id-token"] === "write" || p.attestations === "write"));
if (mayAttest(release.permissions)) faults.push("release.yml: the workflow lets every job attest (id-token or attestations write)");
for (const [name, job] of jobs) {
  const at = attests(job);
  if (at < 0) {
    if (mayAttest(job.permissions)) faults.push(`release.yml: ${name} may attest, and attests nothing`);
    continue;
  }
  const verified = stepAt(job, (step) => typeof step.run === "string" && step.run.includes("release/verify-release.sh"));
  if (verified < 0 || verified > at) faults.push(`release.yml: ${name} attests before release/verify-release.sh has passed`);
  const p = job.permissions || {};
  if (p["id-token"] !== "write" || p.attestations !== "write") faults.push(`release.yml: ${name} attests without id-token: write and attestations: write`);
}
if (!jobs.some(([, job]) => attests(job) >= 0)) faults.push("release.yml: no job attests the published zip");

for (const fault of faults) console.log(fault);
process.exit(faults.length === 0 ? 0 : 1);
