// Usage: node github-standin/runner.cjs MODULES STATE EVENT_JSON [--again N JOB | --must-fail JOB]
// One run of .github/workflows/release.yml (and the workflows it calls) for one event, as
// GitHub's runners would run it, for github-standin/rehearse.sh. EVENT_JSON is the github context
// (event_name, ref, ref_name, sha, repository, event, inputs). STATE is the rehearsal's folder:
// origin.git (the repository as GitHub holds it), bin/gh (the release API's stand-in), the run's
// folders (runs/N: artifacts, jobs' folders and logs), config.json (the tools, the images).
// Jobs run one at a time in their `needs` order, each `if:` evaluated for the event; a job's
// `run:` steps in the shell the runner picks, with their env, `${{ }}` values, GITHUB_OUTPUT
// and GITHUB_ENV; container jobs in a docker container started as the runner starts one, Linux
// host jobs' steps as the runner's user in a machine of the job's own, Windows runners'
// `shell: cmd` steps under Wine, actions by stand-ins. Each rule it follows is a row of
// github-standin/runner_rules_test.cjs. As GitHub reads the files, before any job and for any event, it
// refuses a value that names a context or function that its key does not allow, and a called
// workflow that asks more permissions than its caller gives: exit 1, no job run. Before it runs
// anything it also refuses a job that uses another's outputs or artifacts, or a draft that is
// made, without that job among its needs. A failed step fails its job, and the run goes on as
// GitHub's does; exit 1, naming the first.
// --again re-runs the job JOB of run N alone, as GitHub's "Re-run" does: the needs' results and
// the artifacts are that run's. --must-fail ends the run where JOB passes, saying so (exit 1).
//
// What it models; anything else is an error (exit 2, "not modelled"), so that an edit of the
// workflows that it would run wrongly stops the rehearsal instead:
//   a workflow: on, name, permissions, concurrency, env, defaults.run.shell, jobs (a called
//     workflow's through `uses: ./.github/workflows/FILE` with `on: workflow_call`);
//   a job: name, needs, if, runs-on, container (an image of config.json's images, no options),
//     timeout-minutes, outputs, env, steps, permissions (the workflow's, the job's, a caller's,
//     else the restricted default: contents: write gives a token that may push, which gh's
//     writes need; the attestation needs id-token and attestations write), strategy (matrix
//     lists, fail-fast, max-parallel), uses, defaults, concurrency;
//   a step: name, id, if, uses, with, run, shell (bash and sh on Linux, cmd on Windows), env,
//     continue-on-error;
//   actions: actions/checkout (with ref, persist-credentials; tags only; in a container, a
//     repository where the container has git 2.18 or later, else the files alone),
//     actions/upload-artifact (name, path, if-no-files-found, retention-days,
//     include-hidden-files), actions/download-artifact (name, path),
//     actions/attest-build-provenance (subject-path; its subject kept in runs/N/attestations.json);
//   expressions: literals, ( ), !, ==, !=, <, >, <=, >=, &&, ||, property and index access;
//     the contexts github, inputs, env, needs (a job's own needs only), matrix, steps,
//     runner (os, temp), vars; the functions success(), failure(), always(), cancelled(),
//     contains(), startsWith(), endsWith(), format(), join(), toJSON(), fromJSON().
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const [modules, state, eventFile, again, againRun, againJob] = process.argv.slice(2);
const YAML = require(path.resolve(modules, "node_modules", "yaml"));
const config = JSON.parse(fs.readFileSync(path.join(state, "config.json"), "utf8"));
const github = JSON.parse(fs.readFileSync(eventFile, "utf8"));
const workflows = path.join(config.source, ".github", "workflows");

class Unknown extends Error {}
class StepFailed extends Error {}
process.on("uncaughtException", (error) => {
  say(`rehearse: ${error instanceof Unknown ? "not modelled" : "error"}: ${error.message}`);
  process.exit(2);
});
const say = (line) => process.stdout.write(`${line}\n`);

// ---- ${{ }}: the expressions' grammar, literals, contexts, operators and the functions used.
function tokens(text) {
  const out = [];
  const pattern = /\s*(?:(\d+(?:\.\d+)?)|'((?:[^']|'')*)'|([A-Za-z_][\w-]*)|(==|!=|<=|>=|&&|\|\||[!<>()[\].,*]))/y;
  let at = 0;
  while (at < text.length) {
    if (/^\s*$/.test(text.slice(at))) break;
    pattern.lastIndex = at;
    const m = pattern.exec(text);
    if (!m) throw new Unknown(`cannot read the expression ${text}`);
    at = pattern.lastIndex;
    // Where the token starts, from 0, for the errors of checkWorkflow.
    const start = at - m[0].trimStart().length;
    if (m[1] !== undefined) out.push({ number: Number(m[1]), start });
    else if (m[2] !== undefined) out.push({ string: m[2].replace(/''/g, "'"), start });
    else if (m[3] !== undefined) out.push({ name: m[3], start });
    else out.push({ op: m[4], start });
  }
  return out;
}

const toNumber = (v) => (v === null ? 0 : typeof v === "boolean" ? Number(v) : typeof v === "number" ? v : v === "" ? 0 : Number(v));
const truthy = (v) => !(v === null || v === false || v === 0 || v === "" || Number.isNaN(v));
const text = (v) => (v === null || v === undefined ? "" : typeof v === "object" ? JSON.stringify(v) : String(v));
function equal(a, b) {
  if (typeof a === "string" && typeof b === "string") return a.toUpperCase() === b.toUpperCase();
  if (typeof a === typeof b && typeof a !== "string") return a === b;
  if (a === null || b === null) return a === b || toNumber(a) === toNumber(b);
  return toNumber(a) === toNumber(b);
}

function evaluate(source, scope) {
  const list = tokens(source);
  let i = 0;
  const peek = (op) => list[i] && list[i].op === op;
  const expect = (op) => {
    if (!peek(op)) throw new Unknown(`expected ${op} in ${source}`);
    i++;
  };
  // The status functions (docs: "Expressions", Status check functions): for a step, from the
  // job's earlier steps; for a job, from every job upstream of it, not only its direct needs
  // ("If you have a chain of dependent jobs, failure() returns true if any ancestor job fails").
  // A skipped ancestor makes success() false: the reading of "a failure or skip applies to all
  // jobs in the dependency chain" (jobs.<job_id>.needs) that fails. Nothing is ever cancelled.
  const functions = {
    success: () => scope.status === "success",
    failure: () => scope.status === "failure",
    always: () => true,
    cancelled: () => false,
    contains: (hay, needle) =>
      Array.isArray(hay) ? hay.some((v) => equal(v, needle)) : text(hay).toUpperCase().includes(text(needle).toUpperCase()),
    startsWith: (a, b) => text(a).toUpperCase().startsWith(text(b).toUpperCase()),
    endsWith: (a, b) => text(a).toUpperCase().endsWith(text(b).toUpperCase()),
    format: (f, ...args) => text(f).replace(/\{(\d+)\}/g, (_, n) => text(args[Number(n)])),
    join: (a, sep = ",") => (Array.isArray(a) ? a.map(text).join(text(sep)) : text(a)),
    toJSON: (v) => JSON.stringify(v, null, 2),
    fromJSON: (v) => JSON.parse(text(v)),
  };
  const primary = () => {
    const t = list[i++];
    if (!t) throw new Unknown(`unexpected end of ${source}`);
    if (t.op === "(") {
      const v = or();
      expect(")");
      return v;
    }
    if (t.op === "!") return !truthy(primary());
    if ("number" in t) return t.number;
    if ("string" in t) return t.string;
    if (!t.name) throw new Unknown(`unexpected ${t.op} in ${source}`);
    if (t.name === "true" || t.name === "false") return t.name === "true";
    if (t.name === "null") return null;
    if (peek("(")) {
      if (!(t.name in functions)) throw new Unknown(`the function ${t.name}() in ${source}`);
      i++;
      const args = [];
      while (!peek(")")) {
        args.push(or());
        if (!peek(")")) expect(",");
      }
      i++;
      return functions[t.name](...args);
    }
    if (!(t.name in scope.contexts)) throw new Unknown(`the context ${t.name} in ${source}`);
    let value = scope.contexts[t.name];
    let where = t.name;
    for (;;) {
      let key;
      if (peek(".")) {
        i++;
        const n = list[i++];
        if (!n || !n.name) throw new Unknown(`a property after ${where} in ${source}`);
        key = n.name;
      } else if (peek("[")) {
        i++;
        key = text(or());
        expect("]");
      } else break;
      if (where === "needs" && !(key in value)) throw new Unknown(`needs.${key}: not among the job's needs (${source})`);
      where += `.${key}`;
      value = value !== null && typeof value === "object" && key in value ? value[key] : null;
    }
    return value === undefined ? null : value;
  };
  const compare = () => {
    let v = primary();
    for (;;) {
      const op = ["==", "!=", "<", ">", "<=", ">="].find((o) => peek(o));
      if (!op) return v;
      i++;
      const w = primary();
      v = op === "==" ? equal(v, w) : op === "!=" ? !equal(v, w)
        : op === "<" ? toNumber(v) < toNumber(w) : op === ">" ? toNumber(v) > toNumber(w)
        : op === "<=" ? toNumber(v) <= toNumber(w) : toNumber(v) >= toNumber(w);
    }
  };
  const and = () => {
    let v = compare();
    while (peek("&&")) {
      i++;
      const w = compare();
      v = truthy(v) ? w : v;
    }
    return v;
  };
  const or = () => {
    let v = and();
    while (peek("||")) {
      i++;
      const w = and();
      v = truthy(v) ? v : w;
    }
    return v;
  };
  const value = or();
  if (i !== list.length) throw new Unknown(`cannot read the rest of ${source}`);
  return value;
}

// A value with ${{ }} in it, as a string; `if:` without ${{ }} is an expression itself.
const expand = (value, scope) =>
  typeof value === "string"
    ? value.replace(/\$\{\{(.*?)\}\}/g, (_, expression) => text(evaluate(expression, scope)))
    : value;
function condition(value, scope) {
  if (value === undefined) return scope.status === "success";
  let expression = String(value).trim();
  const whole = /^\$\{\{(.*)\}\}$/s.exec(expression);
  if (whole) expression = whole[1];
  if (!/\b(success|failure|always|cancelled)\s*\(/.test(expression)) expression = `success() && (${expression})`;
  return truthy(evaluate(expression, scope));
}

// ---- The GITHUB_TOKEN's permissions (actions/runner, src/Sdk/WorkflowParser: Permissions.cs,
// Conversion/WorkflowTemplateConverter.cs ConvertToPermissions, Conversion/PermissionsHelper.cs).
// read-all and write-all give every scope; a mapping gives none to each scope it leaves out.
const scopes = ["actions", "artifact-metadata", "attestations", "checks", "contents", "deployments", "discussions", "id-token",
  "issues", "models", "packages", "pages", "pull-requests", "repository-projects", "security-events", "statuses", "vulnerability-alerts"];
const levels = ["none", "read", "write"];
function permissionsOf(value, where) {
  if (value === undefined) return null;
  if (value === "read-all" || value === "write-all") return Object.fromEntries(scopes.map((k) => [k, value.slice(0, -4)]));
  if (value !== null && typeof value !== "object") throw new Unknown(`${where}: ${value}`);
  known(value, scopes, where);
  for (const [k, v] of Object.entries(value || {})) if (!levels.includes(v)) throw new Unknown(`${where}: ${k}: ${v}`);
  return Object.fromEntries(scopes.map((k) => [k, (value || {})[k] || "none"]));
}
// A job that no permissions name: the repository's default, taken as the restricted one
// (PermissionsHelper.cs, policy LimitedRead: contents and packages read, every other none),
// the reading that fails (a repository may give write instead).
const restrictedDefault = () => ({ ...permissionsOf({}, ""), contents: "read", packages: "read" });
// A called workflow may keep or lower its caller's permissions, never raise them: GitHub refuses
// the run before any job starts (PermissionsHelper.cs, ValidateEmbeddedPermissions, with its
// message; docs.github.com, "Reusing workflows": "can only be downgraded"). The caller's are its
// job's, else its workflow's, else the default.
function heldToCaller(job, callee, ceiling, where) {
  const check = (requested, nested) => {
    const over = scopes.filter((k) => levels.indexOf(requested[k]) > levels.indexOf(ceiling[k]));
    if (!over.length) return;
    invalid.push(`${where}: Error calling workflow '${job.uses}'. ${nested ? `The nested job '${nested}' is` : "The workflow is"} requesting ` +
      `'${over.map((k) => `${k}: ${requested[k]}`).join(", ")}', but is only allowed '${over.map((k) => `${k}: ${ceiling[k]}`).join(", ")}'.`);
  };
  const root = permissionsOf(callee.permissions, "permissions");
  if (root) check(root, null);
  for (const [id, inner] of Object.entries(callee.jobs || {})) {
    const own = permissionsOf(inner.permissions, `jobs.${id}.permissions`);
    if (own) check(own, id);
  }
}
// ---- A workflow file checked as GitHub checks it when it reads it, before any job: each value
// may name only the contexts and functions that its key allows. The table is the runner's
// schema of a workflow (actions/runner, src/Sdk/WorkflowParser/workflow-v1.0.json: each
// definition's "context") and docs.github.com's "Contexts reference: Context availability",
// for the keys that the workflows here use; a key whose definition names no context takes no
// expression at all. The error is GitHub's (src/Sdk/Expressions/ParseException.cs).
const general = ["contains", "startsWith", "endsWith", "format", "join", "toJSON", "fromJSON"];
const status = ["success", "failure", "always", "cancelled"];
const jobStrategy = ["github", "inputs", "vars", "needs", "strategy", "matrix"];
const stepContexts = [...jobStrategy, "secrets", "steps", "job", "runner", "env"];
const availability = {
  none: { contexts: [] },
  "workflow-env": { contexts: ["github", "inputs", "vars", "secrets"] },
  "run-name": { contexts: ["github", "inputs", "vars"] },
  "workflow-concurrency": { contexts: ["github", "inputs", "vars"] },
  "job-if": { contexts: ["github", "inputs", "vars", "needs"], functions: status },
  strategy: { contexts: ["github", "inputs", "vars", "needs"] },
  "string-strategy-context": { contexts: jobStrategy },
  "job-env": { contexts: [...jobStrategy, "secrets"] },
  "job-outputs": { contexts: stepContexts },
  "job-defaults-run": { contexts: ["github", "inputs", "vars", "strategy", "matrix", "needs", "env"] },
  "step-if": { contexts: stepContexts.filter((c) => c !== "secrets"), functions: [...status, "hashFiles"] },
  step: { contexts: stepContexts, functions: ["hashFiles"] },
};
const workflowKeys = { name: "none", "run-name": "run-name", env: "workflow-env", concurrency: "workflow-concurrency",
  defaults: "none", permissions: "none" };
const jobKinds = { if: "job-if", strategy: "strategy", name: "string-strategy-context", "runs-on": "string-strategy-context",
  "timeout-minutes": "string-strategy-context", container: "string-strategy-context", concurrency: "string-strategy-context",
  env: "job-env", outputs: "job-outputs", defaults: "job-defaults-run", permissions: "none", needs: "none", uses: "none" };
const stepKinds = { if: "step-if", name: "step", run: "step", env: "step", with: "step", "continue-on-error": "step",
  "timeout-minutes": "step", "working-directory": "step", id: "none", uses: "none", shell: "none" };
function checkWorkflow(file, document, at) {
  const values = (value, keys, kind) => {
    if (value !== null && typeof value === "object") {
      for (const [k, v] of Object.entries(value)) values(v, [...keys, k], kind);
    } else if (typeof value === "string") checkValue(value, kind, keys[keys.length - 1] === "if", at(keys));
  };
  for (const [k, kind] of Object.entries(workflowKeys)) values(document[k], [k], kind);
  for (const [id, job] of Object.entries(document.jobs || {})) {
    for (const [k, kind] of Object.entries(jobKinds)) values((job || {})[k], ["jobs", id, k], kind);
    ((job || {}).steps || []).forEach((step, n) => {
      for (const [k, kind] of Object.entries(stepKinds)) values((step || {})[k], ["jobs", id, "steps", n, k], kind);
    });
  }
}
// One value: its ${{ }} expressions, or the whole of an if:, which is an expression itself.
function checkValue(value, kind, isIf, where) {
  const whole = isIf && !/^\s*\$\{\{.*\}\}\s*$/s.test(value);
  const expressions = whole ? [value.trim()] : [...value.matchAll(/\$\{\{(.*?)\}\}/gs)].map((m) => m[1].trim());
  const allowed = availability[kind];
  for (const expression of expressions) {
    if (!allowed.contexts.length) {
      invalid.push(`${where}: A template expression is not allowed in this context`);
      continue;
    }
    const list = tokens(expression);
    list.forEach((t, i) => {
      if (!t.name || (list[i - 1] && list[i - 1].op === ".") || ["true", "false", "null"].includes(t.name)) return;
      const called = list[i + 1] && list[i + 1].op === "(";
      const ok = called ? [...general, ...(allowed.functions || [])].some((f) => f.toLowerCase() === t.name.toLowerCase()) : allowed.contexts.includes(t.name);
      if (!ok) invalid.push(`${where}: Unrecognized ${called ? "function" : "named-value"}: '${t.name}'. Located at position ${t.start + 1} within expression: ${expression}`);
    });
  }
}

// ---- The jobs of the run: release.yml's, the called workflow's under the caller's name.
const known = (object, keys, where) => {
  for (const key of Object.keys(object || {})) if (!keys.includes(key)) throw new Unknown(`${where}: ${key}`);
};
const jobKeys = ["name", "needs", "if", "runs-on", "container", "timeout-minutes", "outputs", "env", "steps",
  "permissions", "strategy", "uses", "defaults", "concurrency"];
function product(matrix, where) {
  known(matrix, Object.keys(matrix).filter((k) => !["include", "exclude"].includes(k)), `${where}: strategy.matrix`);
  let combos = [{}];
  for (const [key, values] of Object.entries(matrix)) {
    if (!Array.isArray(values)) throw new Unknown(`${where}: matrix.${key} is not a list`);
    combos = combos.flatMap((c) => values.map((v) => ({ ...c, [key]: v })));
  }
  return combos;
}
// A workflow file as GitHub reads it before any job: its values, and where each stands (for the
// errors of checkWorkflow and heldToCaller, which name a line and column as GitHub's do).
const read = new Map();
function readWorkflow(file) {
  if (!read.has(file)) {
    const source = fs.readFileSync(path.join(workflows, file), "utf8");
    const lines = new YAML.LineCounter();
    const tree = YAML.parseDocument(source, { lineCounter: lines });
    const at = (keys, key = false) => {
      const node = keys.length ? tree.getIn(keys, true) : tree.contents;
      const pair = key && keys.length && tree.getIn(keys.slice(0, -1), true)?.items?.find((p) => String(p.key?.value ?? p.key) === String(keys[keys.length - 1]));
      const offset = (key ? pair && pair.key && pair.key.range : node && node.range) || [0];
      const { line, col } = lines.linePos(offset[0]);
      return `.github/workflows/${file} (Line: ${line}, Col: ${col})`;
    };
    read.set(file, { document: tree.toJS(), at });
  }
  return read.get(file);
}
function loadJobs(file, prefix, outerNeeds, outerIf, inherited) {
  const { document, at } = readWorkflow(file);
  checkWorkflow(file, document, at);
  const jobs = [];
  for (const [id, job] of Object.entries(document.jobs)) {
    const where = `${file}: jobs.${id}`;
    known(job, jobKeys, where);
    const key = prefix + id;
    const needs = [].concat(job.needs || []).map((n) => prefix + n);
    const base = { key, id, file, document, job, needs, after: needs.length ? needs : [...outerNeeds], outerIf,
      permissions: permissionsOf(job.permissions, `${where}: permissions`) || permissionsOf(document.permissions, `${file}: permissions`) || inherited || restrictedDefault() };
    if (job.uses) {
      const called = /^\.\/\.github\/workflows\/(.+)$/.exec(job.uses);
      if (!called) throw new Unknown(`${where}: uses ${job.uses}`);
      const callee = readWorkflow(called[1]).document;
      if (!callee.on || !("workflow_call" in callee.on)) throw new Error(`${where}: ${called[1]} has no workflow_call`);
      heldToCaller(job, callee, base.permissions, at(["jobs", id], true));
      const inner = loadJobs(called[1], `${key} / `, needs, [...outerIf, job.if], base.permissions);
      // Who needs the caller waits for every called job.
      jobs.push({ ...base, caller: inner.map((j) => j.key) }, ...inner);
      continue;
    }
    const strategy = job.strategy || {};
    known(strategy, ["matrix", "fail-fast", "max-parallel"], `${where}: strategy`);
    const matrices = strategy.matrix ? product(strategy.matrix, where) : [null];
    for (const matrix of matrices) {
      const suffix = matrix ? ` (${Object.values(matrix).join(", ")})` : "";
      jobs.push({ ...base, key: key + suffix, matrix, group: key });
    }
  }
  return jobs;
}
// Every error that GitHub finds in the files when it reads them, before any job: the run fails
// with them, and no job runs.
const invalid = [];
let jobs = loadJobs("release.yml", "", [], [], null);
// needs name job ids; a matrix's or a caller's id stands for all its jobs.
const members = (name) => {
  const found = jobs.filter((j) => j.key === name || j.group === name);
  return found.flatMap((j) => (j.caller ? [j.key, ...j.caller.flatMap(members)] : [j.key]));
};
for (const j of jobs) j.waits = [...new Set(j.after.flatMap(members))];
const byKey = new Map(jobs.map((j) => [j.key, j]));
const before = (j, seen = new Set()) => {
  for (const w of j.waits) if (!seen.has(w)) { seen.add(w); before(byKey.get(w), seen); }
  return seen;
};

// ---- What the order must give, read before anything runs: an artifact is downloaded by a job
// that waits for the job that uploads it; the draft waits for every other job of the run.
const stepsOf = (j) => j.job.steps || [];
const uses = (step, action) => typeof step.uses === "string" && step.uses.startsWith(`actions/${action}@`);
const artifactName = (step, j) => (j.matrix ? String(step.with.name).replace(/\$\{\{\s*matrix\.(\w+)\s*\}\}/g, (_, k) => j.matrix[k]) : step.with.name);
const faults = [];
const runnable = jobs.filter((j) => !j.caller);
for (const j of runnable) {
  for (const step of stepsOf(j).filter((s) => uses(s, "download-artifact"))) {
    const name = artifactName(step, j);
    const makers = runnable.filter((m) => stepsOf(m).some((s) => uses(s, "upload-artifact") && artifactName(s, m) === name));
    for (const m of makers) {
      if (!before(j).has(m.key) && sameEvent(m, j)) faults.push(`${j.key} downloads the artifact ${name} without waiting for ${m.key}, which uploads it`);
    }
  }
  if (stepsOf(j).some((s) => typeof s.run === "string" && s.run.includes("gh release create"))) {
    for (const other of runnable) {
      if (other !== j && sameEvent(other, j) && !before(j).has(other.key)) faults.push(`${j.key} makes the draft without waiting for ${other.key}`);
    }
  }
}
// Two jobs of one event: both started by the event this run is for.
function sameEvent(a, b) {
  return willRun(a) && willRun(b);
}
// A job runs for the event when its `if:` holds and, unless it says always(), its needs run.
function willRun(j) {
  const scope = { status: "success", contexts: contexts(j, {}) };
  const conditions = [...j.outerIf, j.job.if].filter((c) => c !== undefined);
  if (!conditions.some((c) => /always\(\)/.test(String(c))) && !j.waits.every((w) => willRun(byKey.get(w)))) return false;
  try {
    return conditions.every((c) => condition(c, scope));
  } catch (error) {
    // An `if:` that reads what only the run gives (needs, steps): it may run.
    if (error instanceof Unknown) return true;
    throw error;
  }
}
function contexts(j, needs) {
  return {
    github: { ...github, token: tokenFor(j), workspace: "", job: j.id },
    inputs: github.inputs || {},
    env: {},
    needs,
    matrix: j.matrix || {},
    steps: {},
    runner: { os: runnerOS(j), temp: "" },
    vars: {},
  };
}
// The job's GITHUB_TOKEN, for gh.sh: one that may push where the job has contents: write.
function tokenFor(j) {
  return j.permissions.contents === "write" ? "rehearsal-token-may-push" : "rehearsal-token-reads";
}

// Windows or Linux, from the job's runs-on, an expression of the event and the matrix.
function runnerOS(j) {
  const scope = { status: "success", contexts: { github, inputs: github.inputs || {}, matrix: j.matrix || {}, vars: {} } };
  return /windows/.test(text(expand(j.job["runs-on"], scope))) ? "Windows" : "Linux";
}

// ---- Running.
let run;
let results = {};
let started;
let suffix = "";
function main() {
if (again === "--again") {
  run = path.join(state, "runs", againRun);
  results = JSON.parse(fs.readFileSync(path.join(run, "results.json"), "utf8"));
  suffix = "-again";
  const j = byKey.get(againJob);
  if (!j || j.caller) throw new Error(`run ${againRun} has no job ${againJob}`);
  say(`== ${github.event_name} ${github.ref_name || ""}: run ${againRun}, its job ${againJob} again`);
  refuseInvalid(againRun);
  const needs = Object.fromEntries(j.needs.map((n) => [n.split(" / ").pop(), groupResult(n)]));
  try {
    runJob(j, { status: "success", contexts: contexts(j, needs) });
  } catch (error) {
    if (!(error instanceof StepFailed)) throw error;
    say(`rehearse: FAIL: job ${j.key}, step ${error.message}`);
    process.exit(1);
  }
  return;
}
run = path.join(state, "runs", String(fs.readdirSync(path.join(state, "runs")).length + 1));
fs.mkdirSync(path.join(run, "artifacts"), { recursive: true });
started = Date.now();
say(`== ${github.event_name} ${github.ref_name || ""}: run ${path.basename(run)} of release.yml (${run})`);
refuseInvalid(path.basename(run));
if (faults.length) {
  for (const f of faults) say(`rehearse: FAIL: ${f}`);
  process.exit(1);
}
// Every job runs or is skipped, as on GitHub: a failed job fails its dependents' success(), and
// the run goes on with the jobs that do not need it. The run fails if any job failed.
const done = new Set();
let failed = null;
while (done.size < jobs.length) {
  const j = jobs.find((c) => !done.has(c.key) && c.caller && c.caller.every((w) => done.has(w))) ||
    jobs.find((c) => !done.has(c.key) && c.waits.every((w) => done.has(w)) && !c.caller);
  if (!j) throw new Error("the needs go round in a circle");
  done.add(j.key);
  if (j.caller) {
    const inner = j.caller.map((k) => results[k].result);
    results[j.key] = { result: inner.every((r) => r === "skipped") ? "skipped" : inner.every((r) => r !== "failure") ? "success" : "failure", outputs: {} };
    continue;
  }
  const needs = Object.fromEntries(j.needs.map((n) => [n.split(" / ").pop(), groupResult(n)]));
  const scope = { status: upstreamStatus(j), contexts: contexts(j, needs) };
  const conditions = [...j.outerIf, j.job.if];
  if (!conditions.every((c) => c === undefined || condition(c, scope)) || (j.job.if === undefined && scope.status !== "success")) {
    results[j.key] = { result: "skipped", outputs: {} };
    say(`-- ${j.key}: skipped (if: ${conditions.filter(Boolean).join(" / ") || "success()"}; upstream: ${scope.status})`);
    continue;
  }
  try {
    results[j.key] = runJob(j, scope);
    if (again === "--must-fail" && j.key === againRun) {
      say(`rehearse: FAIL: job ${j.key} passed, and was to fail`);
      process.exit(1);
    }
  } catch (error) {
    if (!(error instanceof StepFailed)) throw error;
    results[j.key] = { result: "failure", outputs: {} };
    say(`rehearse: FAIL: job ${j.key}, step ${error.message}`);
    failed = failed || `job ${j.key}, step ${error.message}`;
  }
  fs.writeFileSync(path.join(run, "results.json"), JSON.stringify(results));
}
say(`== run ${path.basename(run)}: ${Object.entries(results).map(([k, r]) => `${k} ${r.result}`).join("; ")}; ${Math.round((Date.now() - started) / 1000)} s`);
if (failed) {
  say(`rehearse: FAIL: run ${path.basename(run)} failed: the first failure was ${failed}`);
  process.exit(1);
}
}

// A file that GitHub finds invalid fails the run as it starts, for any event: no job runs.
function refuseInvalid(number) {
  if (!invalid.length) return;
  for (const error of invalid) say(`rehearse: FAIL: run ${number}: the workflow is not valid: ${error}`);
  say(`rehearse: FAIL: run ${number} failed before any job: the workflow is not valid`);
  process.exit(1);
}

// A job's status for success() and failure(): from every job upstream of it, called
// workflows' jobs included (see the status functions above).
function upstreamStatus(j) {
  const upstream = [...before(j)].map((k) => results[k].result);
  return upstream.some((r) => r === "failure") ? "failure" : upstream.every((r) => r === "success") ? "success" : "skipped";
}

// needs.ID.result: a matrix's from all its jobs; a called workflow's is its caller's (skipped
// jobs inside it, such as a job for private repositories, leave it a success).
function groupResult(name) {
  const caller = jobs.find((j) => j.key === name && j.caller);
  const all = caller ? [results[name]] : members(name).map((k) => results[k]);
  const own = results[name] || all[0];
  return { result: all.every((r) => r.result === "success") ? "success" : all.some((r) => r.result === "failure") ? "failure" : "skipped",
    outputs: (own && own.outputs) || {} };
}

// The runner's folders (actions/runner, ContainerOperationProvider.cs, MountWellKnownDirectories):
// its work folder, /home/runner/work on GitHub and /__w in a job container, holds the workspace
// REPO/REPO and _temp; _temp holds a container's HOME, _github_home, mounted at /github/home.
// The runner's user made them all: uid 1001 on GitHub's Linux runners. A container runs as root.
const runnerUid = 1001;
const repo = () => github.repository.split("/").pop();
const inContainer = (work, file) => (file.startsWith(`${work}/`) || file === work ? `/__w${file.slice(work.length)}` : file);

// The shell of a `run:` step, and its arguments, as the runner picks them (actions/runner,
// Handlers/ScriptHandler.cs and ScriptHandlerHelpers.cs): with none declared by the step, its job
// or its workflow, `sh -e {0}` in a container (Debian's sh is dash) and bash, as `bash -e {0}`,
// on a Linux host; `bash --noprofile --norc -e -o pipefail {0}` for bash; `sh -e {0}` for sh.
function shellOf(j, step, container) {
  const defaults = (owner) => (owner.defaults && owner.defaults.run && owner.defaults.run.shell) || undefined;
  const shell = step.shell || defaults(j.job) || defaults(j.document);
  if (shell === undefined) return container ? ["sh", "-e"] : ["bash", "-e"];
  if (shell === "bash") return ["bash", "--noprofile", "--norc", "-e", "-o", "pipefail"];
  if (shell === "sh") return ["sh", "-e"];
  throw new Unknown(`${j.key}: shell ${shell} on Linux`);
}

const docker = (args) => spawnSync("docker", args, { encoding: "utf8" });
// The job's container as the runner starts it (actions/runner, Container/DockerCommandManager.cs
// DockerCreate, ContainerOperationProvider.cs): the image with `tail -f /dev/null`, the work
// folder at /__w, HOME /github/home, GITHUB_ACTIONS and CI set, the workflow's container options
// and nothing more, so Docker's default seccomp profile and capabilities. Not as on GitHub: the
// host's network (GitHub makes one for the job; no step here depends on it), and apt's
// downloads kept between jobs. The runner's externals, actions and tool folders are left out:
// its actions run here as stand-ins, outside the container.
function startContainer(j, name, work) {
  const container = typeof j.job.container === "string" ? { image: j.job.container } : j.job.container;
  known(container, ["image"], `${j.key}: container`);
  const image = config.images[container.image];
  if (!image) throw new Unknown(`${j.key}: the container ${container.image}`);
  docker(["rm", "-f", name]);
  const home = path.join(work, "_temp", "_github_home");
  const created = docker(["create", "--name", name, "--label", "pebits-rehearsal", "--workdir", `/__w/${repo()}/${repo()}`,
    "--network", "host", "-e", "HOME=/github/home", "-e", "GITHUB_ACTIONS=true", "-e", "CI=true",
    "-v", `${work}:/__w`, "-v", `${home}:/github/home`, "-v", `${path.join(work, "_temp", "_github_workflow")}:/github/workflow`,
    "-v", `${path.join(state, "apt-cache", image.release)}:/var/cache/apt/archives`,
    "--entrypoint", "tail", image.tag, "-f", "/dev/null"]);
  const started = created.status === 0 && docker(["start", name]);
  if (!started || started.status !== 0) {
    throw new StepFailed(`'Initialize containers': docker: ${((started || created).stderr || "").trim()}`);
  }
  return `${image.tag}, container ${name} (${docker(["inspect", "-f", "{{.Id}}", name]).stdout.trim().slice(0, 12)})`;
}

function runJob(j, scope) {
  const job = j.job;
  const dir = path.join(run, "jobs", j.key.replace(/[^\w.-]+/g, "_") + suffix);
  const windows = runnerOS(j) === "Windows";
  const container = job.container ? `pebits-rehearsal-${path.basename(run)}-${path.basename(dir)}` : null;
  const host = !windows && !container ? hostMachine(dir) : null;
  const work = host ? path.join(host, runnerWork) : path.join(dir, "work");
  const workspace = path.join(work, repo(), repo());
  const temp = path.join(work, "_temp");
  for (const folder of [workspace, path.join(temp, "_runner_file_commands"), path.join(temp, "_github_home"), path.join(temp, "_github_workflow")]) {
    fs.mkdirSync(folder, { recursive: true });
  }
  const runsOn = expand(job["runs-on"], scope);
  const jobStart = Date.now();
  const end = () => {
    // A runner's machine, and a container, end with their job: only the logs stay.
    // --one-file-system: never into what a root might still have mounted.
    if (container) docker(["rm", "-f", container]);
    spawnSync("rm", ["-rf", "--one-file-system", work, path.join(dir, "wine-prefix"), ...(host ? [host] : [])]);
  };
  try {
    let where = `host (${runsOn}), as the runner's user in a copy of ${config.hostImage}`;
    if (container || host) spawnSync("chown", ["-R", host ? `${runnerUid}` : `${runnerUid}:${runnerUid}`, work]);
    if (container) where = `${startContainer(j, container, work)} (${runsOn})`;
    else if (windows) where = `Wine (${runsOn})`;
    say(`-- ${j.key}: ${where}`);
    return runSteps(j, scope, { dir, work, workspace, temp, windows, container, host, jobStart });
  } finally {
    end();
  }
}

function runSteps(j, scope, { dir, work, workspace, temp, windows, container, host, jobStart }) {
  const job = j.job;
  const env = {};
  const scopeEnv = () => ({ ...scope, contexts: { ...scope.contexts, env: { ...env }, runner: { os: windows ? "Windows" : "Linux", temp } } });
  for (const [k, v] of Object.entries(j.document.env || {})) env[k] = text(expand(v, scopeEnv()));
  for (const [k, v] of Object.entries(job.env || {})) env[k] = text(expand(v, scopeEnv()));
  const steps = {};
  scope.contexts.steps = steps;
  const timeout = (job["timeout-minutes"] || 360) * 60000;
  let number = 0;
  let failed = null;
  for (const step of job.steps) {
    number++;
    known(step, ["name", "id", "if", "uses", "with", "run", "shell", "env", "continue-on-error"], `${j.key} step ${number}`);
    const label = step.name || step.uses || `#${number}`;
    const stepScope = scopeEnv();
    // A step's success() and failure(): from the job's earlier steps.
    stepScope.status = failed ? "failure" : "success";
    if (!condition(step.if, stepScope)) {
      say(`   ${label}: skipped (if: ${step.if === undefined ? "success()" : step.if})`);
      continue;
    }
    const stepEnv = { ...env };
    for (const [k, v] of Object.entries(step.env || {})) stepEnv[k] = text(expand(v, { ...stepScope, contexts: { ...stepScope.contexts, env: stepEnv } }));
    const withs = Object.fromEntries(Object.entries(step.with || {}).map(([k, v]) => [k, text(expand(v, { ...stepScope, contexts: { ...stepScope.contexts, env: stepEnv } }))]));
    const t0 = Date.now();
    const outputs = {};
    try {
      const fail = (why) => { throw new StepFailed(`'${label}': ${why}`); };
      if (step.uses) {
        standIn(step.uses, withs, { workspace, fail, where: j.key, j, container, label });
        // On a host, the runner's actions run as its user, and their files are that user's.
        if (host) spawnSync("chown", ["-R", `${runnerUid}`, work]);
      } else {
        const output = path.join(temp, "_runner_file_commands", `set_output_${number}`);
        const envFile = path.join(temp, "_runner_file_commands", `set_env_${number}`);
        for (const file of [output, envFile]) {
          fs.writeFileSync(file, "");
          if (host) fs.chownSync(file, runnerUid, fs.statSync(file).gid);
        }
        const standInScript = (config.standIns[j.key] || {})[label];
        if (standInScript) say(`   ${label}: a STAND-IN runs in its place (--skip-test-suite)`);
        const script = standInScript || text(expand(step.run, { ...stepScope, contexts: { ...stepScope.contexts, env: stepEnv } }));
        const paths = (file) => (container ? inContainer(work, file) : host ? onHost(work, file) : file);
        const given = { ...stepEnv, CI: "true", GITHUB_ACTIONS: "true", GITHUB_WORKSPACE: paths(workspace), GITHUB_OUTPUT: paths(output),
          GITHUB_ENV: paths(envFile), GITHUB_EVENT_NAME: github.event_name, GITHUB_REF: github.ref || "", GITHUB_REF_NAME: github.ref_name || "",
          GITHUB_SHA: github.sha || "", GITHUB_REPOSITORY: github.repository, RUNNER_TEMP: paths(temp), RUNNER_OS: windows ? "Windows" : "Linux" };
        // Wine here runs no Arm64 programs: a step that runs one is said so in one line, neither
        // passed nor failed nor skipped, and the job goes on (windows-11-arm runs it on GitHub).
        const arm64 = windows ? arm64Programs(workspace, script) : [];
        if (arm64.length) {
          say(`   ${label}: NOT RUN here: it runs Arm64 programs (${arm64.join(", ")}), which this Wine does not run; the windows-11-arm runner runs them`);
          continue;
        }
        const log = path.join(dir, `step-${number}.log`);
        const command = windows ? cmdStep(j, step, label, { dir, workspace, script, given, number }) : shellStep(j, step, { work, workspace, temp, container, host, script, given, number });
        const outFd = fs.openSync(log, "w");
        const result = spawnSync(command[0], command.slice(1), { stdio: ["ignore", outFd, outFd], timeout: Math.max(1, timeout - (t0 - jobStart)), killSignal: "SIGTERM" });
        fs.closeSync(outFd);
        const status = result.error ? `${result.error.code}` : result.signal ? `killed by ${result.signal}` : result.status;
        if (status !== 0) {
          const tail = fs.readFileSync(log, "utf8").trimEnd().split("\n").slice(-15).join("\n");
          say(`   ${label}: FAILED, exit status ${status}, ${secs(t0)} (log ${log}):\n${tail}`);
          fail(`exit status ${status}`);
        }
        Object.assign(outputs, readPairs(output, fail));
        Object.assign(env, readPairs(envFile, fail));
      }
    } catch (error) {
      if (!(error instanceof StepFailed)) throw error;
      if (step.id) steps[step.id] = { outputs, outcome: "failure", conclusion: step["continue-on-error"] === true ? "success" : "failure" };
      if (step["continue-on-error"] !== true) failed = failed || error;
      continue;
    }
    if (step.id) steps[step.id] = { outputs, outcome: "success", conclusion: "success" };
    say(`   ${label}: ok, ${secs(t0)}`);
  }
  if (failed) throw failed;
  const outputs = {};
  for (const [k, v] of Object.entries(job.outputs || {})) outputs[k] = text(expand(v, scopeEnv()));
  say(`   ${j.key}: success in ${secs(jobStart)}${Object.keys(outputs).length ? `; outputs ${JSON.stringify(outputs)}` : ""}`);
  return { result: "success", outputs };
}

// A Linux step: its script a file in _temp, run by its shell on the host, or in the job's
// container by `docker exec` as the runner runs it (Handlers/StepHost.cs, ContainerStepHost).
function shellStep(j, step, { work, workspace, temp, container, host, script, given, number }) {
  const file = path.join(temp, `step-${number}.sh`);
  fs.writeFileSync(file, script);
  const shell = shellOf(j, step, container);
  if (container) {
    const words = Object.entries(given).flatMap(([k, v]) => ["-e", `${k}=${v}`]);
    return ["docker", "exec", "-i", "--workdir", inContainer(work, workspace), ...words, container, ...shell, inContainer(work, file)];
  }
  const words = Object.entries(given).map(([k, v]) => `${k}=${v}`);
  return [...inHostMachine(host), ...words, `PATH=${path.join(state, "bin")}:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin`,
    `HOME=${runnerHome}`, "setpriv", `--reuid=${runnerUid}`, "--regid=docker", "--init-groups",
    "bash", "-c", 'cd "$GITHUB_WORKSPACE" && exec "$@"', "step", ...shell, onHost(work, file)];
}

// A Linux host job's machine: a copy of config.hostImage in the job's folder, made before its
// first step (tools/fresh-root.sh --image), its work folder the runner's; each step runs in it as
// the runner's user, `runner`, uid 1001, with passwordless sudo (see github-standin/rehearse.sh), so a
// step that installs packages without sudo fails, and one with sudo changes that copy alone.
const runnerHome = "/home/runner";
const runnerWork = `${runnerHome}/work`;
const inHostMachine = (host) => [config.freshRoot, "--release", config.suite, "--image", config.hostImage, "--root", host, "--own-build",
  "--bind", state, ...(config.aptCache ? ["--apt-cache", config.aptCache] : [])];
function hostMachine(dir) {
  const host = path.join(dir, "machine");
  const made = spawnSync(inHostMachine(host)[0], [...inHostMachine(host).slice(1), "true"], { encoding: "utf8" });
  if (made.status !== 0) {
    spawnSync("rm", ["-rf", "--one-file-system", host]);
    throw new Error(`cannot make the host job's machine ${host}: ${made.stdout}${made.stderr}`);
  }
  return host;
}
const onHost = (work, file) => (file.startsWith(`${work}/`) || file === work ? `${runnerWork}${file.slice(work.length)}` : file);

// A Windows runner's `shell: cmd` step: the script as a file that cmd runs in the workspace, by
// wine.sh's cmd, which takes the bitness of a pebits.exe beside it: that of the folder that the
// script names where it names one, else an x86 one of the workspace where there is one, so that
// 32-bit programs start as on WOW64; else Wine's x64 cmd.exe.
function cmdStep(j, step, label, { dir, workspace, script, given, number }) {
  const shell = step.shell || (j.job.defaults && j.job.defaults.run && j.job.defaults.run.shell);
  if (shell !== "cmd") throw new Unknown(`${j.key} / ${label}: shell ${shell || "pwsh"} on Windows (only cmd runs here, under Wine)`);
  const runner = path.join(dir, `step-${number}`);
  fs.mkdirSync(runner, { recursive: true });
  const exes = listFiles(workspace).filter((f) => path.basename(f) === "pebits.exe");
  const named = exes.filter((f) => script.includes(`${f.split("/")[0]}\\`));
  const pool = (named.length ? named : exes).map((f) => path.join(workspace, f));
  const exe = pool.find((f) => machine(f) === 0x14c) || pool[0] || config.wineCmd;
  fs.copyFileSync(exe, path.join(runner, "pebits.exe"));
  const file = path.join(runner, "step.cmd");
  fs.writeFileSync(file, `@echo off\r\ncd /d "Z:${workspace.replace(/\//g, "\\")}"\r\n${script.replace(/\r?\n/g, "\r\n")}\r\n`);
  // The job's Windows: a copy of the Wine prefix that the rehearsal made once.
  const prefix = path.join(dir, "wine-prefix");
  if (config.winePrefix && !fs.existsSync(prefix)) spawnSync("cp", ["-a", config.winePrefix, prefix]);
  const words = Object.entries({ ...given, PEBITS_WINEPREFIX: prefix }).map(([k, v]) => `${k}=${v}`);
  return config.wineRoot
    ? [config.freshRoot, "--release", config.suite, "--root", config.wineRoot, "--own-build", "--bind", dir, ...words, config.wine, "cmd", file]
    : ["env", "-i", ...words, `PATH=${process.env.PATH}`, `HOME=${process.env.HOME}`, config.wine, "cmd", file];
}
const secs = (t) => `${Math.round((Date.now() - t) / 1000)} s`;

// NAME=VALUE lines and NAME<<DELIMITER ... DELIMITER blocks, as the runner reads them.
function readPairs(file, fail) {
  const lines = fs.readFileSync(file, "utf8").split("\n");
  const pairs = {};
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line === "") continue;
    const heredoc = /^([^=<]+)<<(.+)$/.exec(line);
    if (heredoc) {
      const end = lines.indexOf(heredoc[2], i + 1);
      if (end < 0) fail(`${path.basename(file)}: no end ${heredoc[2]}`);
      pairs[heredoc[1]] = lines.slice(i + 1, end).join("\n");
      i = end;
    } else if (line.includes("=")) pairs[line.slice(0, line.indexOf("="))] = line.slice(line.indexOf("=") + 1);
    else fail(`${path.basename(file)}: not NAME=VALUE: ${line}`);
  }
  return pairs;
}

// ---- What GitHub itself provides: the checkout as v7 makes it on a tag, artifacts as folders.
// In a container job the runner runs each action in the container, by its own Node.js (its
// externals, mounted there): what the action finds there is the container's. Of the actions
// here, only the checkout takes something of the image, git (checkoutWithoutGit). The artifact
// actions and the attestation (actions/attest, which attest-build-provenance runs) are
// JavaScript of their own, with the runner's Node.js, and use no program of the image; they run
// on the host here, with the same files through the workspace's mount.
function standIn(action, withs, { workspace, fail, j, container, label }) {
  const sh = (args, cwd) => {
    const r = spawnSync(args[0], args.slice(1), { cwd, encoding: "utf8" });
    if (r.status !== 0) fail(`${args.join(" ")}: ${(r.stderr || "").trim()}`);
    return r.stdout;
  };
  const name = action.replace(/@.*/, "");
  if (name === "actions/checkout") {
    known(withs, ["ref", "persist-credentials"], "actions/checkout with");
    const ref = withs.ref || github.ref;
    const tag = /^refs\/tags\/(.+)$/.exec(ref);
    if (!tag) throw new Unknown(`actions/checkout of ${ref}: only tags are rehearsed`);
    if (container && !gitInContainer(container)) return checkoutWithoutGit(ref, workspace, label, sh);
    // The action trusts the workspace, the runner's user's, for its own git commands alone (its
    // set-safe-directory, in a temporary global config: src/git-source-provider.ts); a
    // container's later steps are not.
    const git = ["git", "-c", `safe.directory=${workspace}`, "-C", workspace];
    sh(["git", "init", "-q", workspace]);
    sh([...git, "remote", "add", "origin", path.join(state, "origin.git")]);
    sh([...git, "-c", "protocol.version=2", "fetch", "-q", "--no-tags", "--prune", "--no-recurse-submodules", "--depth=1", "origin", `+${ref}:${ref}`]);
    sh([...git, "checkout", "-q", "--progress", "--force", ref]);
  } else if (name === "actions/upload-artifact") {
    known(withs, ["name", "path", "if-no-files-found", "retention-days", "include-hidden-files"], "actions/upload-artifact with");
    const to = path.join(run, "artifacts", withs.name);
    if (fs.existsSync(to)) fail(`an artifact named ${withs.name} was uploaded already in this run (Conflict: an artifact with this name already exists on the workflow run)`);
    // A path that names one file uploads it alone, by its name: its folder is the artifact's root
    // (actions/upload-artifact, src/shared/search.ts, "Special case for a single file").
    const named = path.resolve(workspace, withs.path);
    const single = fs.statSync(named, { throwIfNoEntry: false })?.isFile();
    const from = single ? path.dirname(named) : named;
    const hidden = withs["include-hidden-files"] === "true";
    const files = single ? [path.basename(named)]
      : fs.existsSync(from) ? listFiles(from).filter((f) => hidden || !f.split("/").some((p) => p.startsWith("."))) : [];
    if (files.length === 0 && (withs["if-no-files-found"] || "warn") === "error") fail(`no files were found with the provided path: ${withs.path}`);
    for (const f of files) {
      fs.mkdirSync(path.dirname(path.join(to, f)), { recursive: true });
      fs.copyFileSync(path.join(from, f), path.join(to, f));
    }
    fs.mkdirSync(to, { recursive: true });
  } else if (name === "actions/download-artifact") {
    known(withs, ["name", "path"], "actions/download-artifact with");
    const from = path.join(run, "artifacts", withs.name);
    if (!fs.existsSync(from)) fail(`Artifact not found for name: ${withs.name}`);
    fs.cpSync(from, path.resolve(workspace, withs.path || "."), { recursive: true });
  } else if (name === "actions/attest-build-provenance") {
    // The attestation's subject as the action makes it from subject-path: the file's name and
    // SHA-256, kept in runs/N/attestations.json in place of GitHub's attestations API.
    known(withs, ["subject-path"], "actions/attest-build-provenance with");
    attestPermissions(j, fail);
    const subject = path.resolve(workspace, withs["subject-path"] || "");
    if (!withs["subject-path"] || !fs.statSync(subject, { throwIfNoEntry: false })?.isFile()) fail(`no subject at subject-path ${withs["subject-path"]}`);
    const sha256 = require("node:crypto").createHash("sha256").update(fs.readFileSync(subject)).digest("hex");
    const file = path.join(run, "attestations.json");
    const recorded = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : [];
    recorded.push({ name: path.basename(subject), digest: { sha256 } });
    fs.writeFileSync(file, `${JSON.stringify(recorded, null, 2)}\n`);
  } else throw new Unknown(`the action ${action}`);
}
// The token that the attestation needs: an OIDC token, which the runner offers only to a job
// with id-token: write (ACTIONS_ID_TOKEN_REQUEST_URL; actions/attest, src/main.ts, fails first
// without it, with this message), and attestations: write for GitHub's attestations API, which
// refuses the token otherwise (HTTP 403; @actions/attest's message "Failed to persist
// attestation: ..." with the API's).
function attestPermissions(j, fail) {
  if (j.permissions["id-token"] !== "write") fail('missing "id-token" permission. Please add "permissions: id-token: write" to your workflow.');
  if (j.permissions.attestations !== "write") fail("Failed to persist attestation: Resource not accessible by integration");
}

// actions/checkout takes the git on the PATH of where it runs, the container in a container job,
// and falls back to GitHub's REST API without one of 2.18 or later (src/git-source-provider.ts,
// getGitCommandManager; src/git-command-manager.ts, MinimumGitVersion).
const minimumGit = [2, 18];
function gitInContainer(container) {
  const r = docker(["exec", container, "git", "version"]);
  const v = /git version (\d+)\.(\d+)/.exec(r.stdout || "");
  return r.status === 0 && v && (Number(v[1]) > minimumGit[0] || (Number(v[1]) === minimumGit[0] && Number(v[2]) >= minimumGit[1]));
}
// The REST API's archive of the commit: the files alone, no .git (githubApiHelper.downloadRepository),
// with the action's own lines.
function checkoutWithoutGit(ref, workspace, label, sh) {
  say(`   ${label}: The repository will be downloaded using the GitHub REST API`);
  say(`   ${label}: To create a local Git repository instead, add Git ${minimumGit.join(".")} or higher to the PATH`);
  const archive = path.join(path.dirname(workspace), "checkout.tar");
  sh(["git", "--git-dir", path.join(state, "origin.git"), "archive", "--format=tar", "-o", archive, `${ref}^{commit}`]);
  sh(["tar", "-xf", archive, "-C", workspace]);
  fs.rmSync(archive);
}

// The ARM64 programs of the workspace that a cmd script names (as FOLDER\\...\\NAME.exe), and
// those of a folder whose pebits.exe is ARM64 and whose files the script names.
function arm64Programs(workspace, script) {
  const exes = listFiles(workspace).filter((f) => f.endsWith(".exe"));
  const named = exes.filter((f) => script.includes(f.replace(/\//g, "\\")) ||
    (path.basename(f) === "pebits.exe" && script.includes(`${path.dirname(f).replace(/\//g, "\\")}\\`)));
  return named.filter((f) => machine(path.join(workspace, f)) === 0xaa64);
}
// A PE image's machine field.
function machine(file) {
  const bytes = fs.readFileSync(file);
  return bytes.readUInt16LE(bytes.readUInt32LE(0x3c) + 4);
}
function listFiles(dir, prefix = "") {
  const stat = fs.statSync(dir);
  if (!stat.isDirectory()) return [""];
  return fs.readdirSync(dir).flatMap((entry) => {
    const full = path.join(dir, entry);
    return fs.statSync(full).isDirectory() ? listFiles(full, `${prefix}${entry}/`) : [`${prefix}${entry}`];
  });
}

main();
