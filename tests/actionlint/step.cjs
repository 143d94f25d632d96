// Usage: node step.cjs MODULES WORKFLOW JOB STEP DIR [NAME=VALUE...]
// Writes what the runner would run for the step STEP (its id, else its name) of the job JOB:
// DIR/run.sh, its `run:` script as written; DIR/shell, the command that runs it, as the runner
// picks it (actions/runner, Handlers/ScriptHandler.cs and ScriptHandlerHelpers.cs: bash
// --noprofile --norc -e -o pipefail for bash, sh -e for sh, and with no shell declared sh -e in a
// container and bash -e on a Linux host), its words ended by NUL; and DIR/env, the workflow's,
// the job's and the step's env (later ones win) as NAME=VALUE lines ended by NUL, each ${{ }} in
// them worked out from the NAME=VALUE given (names such as github.ref_name or
// needs.build.outputs.version; an expression `a || b` takes the first that is not empty). Fails
// for a step of another shell, a script that holds an expression itself (what the runner would
// paste into the script unquoted), or a name that was not given. The YAML parser is the npm
// package `yaml` in MODULES/node_modules.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

function main() {
  const [modules, workflow, jobName, stepName, dir, ...given] = process.argv.slice(2);
  if (!dir) throw new Error("usage: node step.cjs MODULES WORKFLOW JOB STEP DIR [NAME=VALUE...]");
  const YAML = require(path.resolve(modules, "node_modules", "yaml"));
  const context = new Map(
    given.map((pair) => {
      const at = pair.indexOf("=");
      if (at < 1) throw new Error(`not NAME=VALUE: ${pair}`);
      return [pair.slice(0, at), pair.slice(at + 1)];
    })
  );
  const document = YAML.parse(fs.readFileSync(workflow, "utf8"));
  const job = document.jobs && document.jobs[jobName];
  if (!job || !Array.isArray(job.steps)) throw new Error(`${workflow} has no job ${jobName} with steps`);
  const step = job.steps.find((s) => s.id === stepName) || job.steps.find((s) => s.name === stepName);
  if (!step || typeof step.run !== "string") throw new Error(`${workflow}: job ${jobName} has no run step ${stepName}`);
  const shell = step.shell || (job.defaults && job.defaults.run && job.defaults.run.shell) ||
    (document.defaults && document.defaults.run && document.defaults.run.shell);
  const command = { bash: ["bash", "--noprofile", "--norc", "-e", "-o", "pipefail"], sh: ["sh", "-e"] }[shell] ||
    (shell === undefined && (job.container ? ["sh", "-e"] : ["bash", "-e"]));
  if (!command) throw new Error(`${jobName}/${stepName}: shell ${shell}, neither bash nor sh`);
  if (step.run.includes("${{")) throw new Error(`${jobName}/${stepName}: an expression in the script itself`);

  const value = (name) => {
    if (!context.has(name)) throw new Error(`${jobName}/${stepName}: ${name} is not given`);
    return context.get(name);
  };
  // ${{ a }} and ${{ a || b || ... }}, names alone: all that these workflows' env holds.
  const evaluate = (text) =>
    String(text).replace(/\$\{\{\s*(.*?)\s*\}\}/g, (_, expression) => {
      const names = expression.split("||").map((name) => name.trim());
      for (const name of names) {
        if (!/^[A-Za-z_][\w.-]*$/.test(name)) throw new Error(`${jobName}/${stepName}: cannot work out ${expression}`);
      }
      return names.map(value).find((v) => v !== "") || "";
    });
  const env = { ...(document.env || {}), ...(job.env || {}), ...(step.env || {}) };
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "run.sh"), step.run);
  fs.writeFileSync(path.join(dir, "shell"), command.map((word) => `${word}\0`).join(""));
  fs.writeFileSync(
    path.join(dir, "env"),
    Object.entries(env).map(([name, text]) => `${name}=${evaluate(text)}\0`).join("")
  );
}

try {
  main();
} catch (error) {
  console.error(`step.cjs: ${error.message}`);
  process.exit(2);
}
