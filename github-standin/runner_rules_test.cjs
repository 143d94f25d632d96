// Usage: github-standin/rehearse.sh --rules   (node --test, with the rehearsal's dockerd up and
// REHEARSAL_MODULES, REHEARSAL_IMAGES, REHEARSAL_APT_CACHE, REHEARSAL_RUNNERS and REHEARSAL_WINE set
// by it.)
// The rules of GitHub's runner that github-standin/runner.cjs follows, a row each, each row
// naming the runner's source file or the docs page it is taken from: a small workflow run as
// the push of a tag, and what must come of it (exit status, lines of the run or of its steps'
// logs, and lines it must not print). Where GitHub's behaviour is not public, the row holds the
// reading that fails.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

// Alone, it has no dockerd or image to run its rows in: it says who runs it, and makes nothing.
const needed = ["REHEARSAL_MODULES", "REHEARSAL_IMAGES", "REHEARSAL_APT_CACHE", "REHEARSAL_RUNNERS", "REHEARSAL_WINE"].filter((name) => !process.env[name]);
if (needed.length) {
  console.error(`runner_rules_test: run by github-standin/rehearse.sh --rules (as root), which starts its dockerd and sets ${needed.join(", ")}`);
  process.exit(2);
}

// The folder of the rehearsal's runner and its gh stand-in (runner.cjs, gh.sh).
const rehearsal = __dirname;
const runner = "actions/runner, src/Runner.Worker";
const docs = "docs.github.com, Writing workflows";
const host = (steps, more = "") => `    runs-on: ubuntu-latest\n${more}    steps:\n${steps}`;
const inContainer = (steps, more = "") => host(steps, `    container: debian:13\n${more}`);
const job = (id, body, head = "") => `  ${id}:\n${head}${body}`;
const workflow = (...jobs) => `on: push\njobs:\n${jobs.join("")}`;
const run = (script, more = "") => `      - ${more}run: ${JSON.stringify(script)}\n`;
// The artifact actions' steps: NAME uploaded from, or downloaded into, WHERE in the workspace.
const artifact = (action) => (name, where) => `      - uses: actions/${action}\n        with:\n          name: ${name}\n          path: ${where}\n`;
const upload = artifact("upload-artifact@v7"), download = artifact("download-artifact@v8");
const ok = (id, extra = "") => job(id, host(run("true")), extra);
const cmdline = 'tr "\\0" " " </proc/$$/cmdline; echo; readlink /proc/$$/exe';

const rows = [
  { rule: "the default shell on a Linux host: bash -e {0}", source: `${runner}/Handlers/ScriptHandler.cs, ScriptHandlerHelpers.cs`,
    files: { "release.yml": workflow(job("a", host(run(cmdline)))) },
    status: 0, log: /^bash -e \S+\.sh $/m },
  { rule: "the default shell in a container: sh -e {0}, Debian's dash", source: `${runner}/Handlers/ScriptHandler.cs (ContainerStepHost)`,
    files: { "release.yml": workflow(job("a", inContainer(run(cmdline)))) },
    status: 0, log: /^sh -e \/__w\/_temp\/\S+\.sh \n\/usr\/bin\/dash$/m },
  { rule: "so `source` in a container step with no shell fails", source: `${runner}/Handlers/ScriptHandler.cs`,
    files: { "release.yml": workflow(job("a", inContainer(run("source /etc/os-release")))) },
    status: 1, out: /source: not found/ },
  { rule: "shell: bash is bash --noprofile --norc -e -o pipefail {0}", source: `${runner}/Handlers/ScriptHandlerHelpers.cs`,
    files: { "release.yml": workflow(job("a", inContainer(run(cmdline, "shell: bash\n        ")))) },
    status: 0, log: /^bash --noprofile --norc -e -o pipefail \/__w\/_temp\/\S+\.sh $/m },
  { rule: "a workflow's defaults.run.shell is every step's", source: `${docs}, defaults.run`,
    files: { "release.yml": `defaults:\n  run:\n    shell: bash\n${workflow(job("a", inContainer(run(cmdline))))}` },
    status: 0, log: /^bash --noprofile --norc -e -o pipefail \/__w\/_temp\/\S+\.sh $/m },
  { rule: "a container's workspace is the runner's user's, uid 1001, at /__w/REPO/REPO; HOME is /github/home",
    source: `${runner}/ContainerOperationProvider.cs, MountWellKnownDirectories`,
    files: { "release.yml": workflow(job("a", inContainer(run('test "$(stat -c %u .)" = 1001 && test "$PWD" = /__w/pebits/pebits && test "$GITHUB_WORKSPACE" = "$PWD" && test "$HOME" = /github/home && test "$(id -u)" = 0')))) },
    status: 0 },
  { rule: "a step that takes the container's workspace for root's fails", source: `${runner}/ContainerOperationProvider.cs`,
    files: { "release.yml": workflow(job("a", inContainer(run('test "$(stat -c %u .)" = 0')))) },
    status: 1, out: /FAIL: job a, step/ },
  { rule: "a step that takes the container's HOME for root's fails", source: `${runner}/ContainerOperationProvider.cs`,
    files: { "release.yml": workflow(job("a", inContainer(run('test "$HOME" = /root')))) },
    status: 1, out: /FAIL: job a, step/ },
  { rule: "a container has Docker's default seccomp profile: no unshare", source: `${runner}/Container/DockerCommandManager.cs, DockerCreate`,
    files: { "release.yml": workflow(job("a", inContainer(run("unshare --user --map-root-user true")))) },
    status: 1, out: /unshare failed: Operation not permitted/ },
  { rule: "a skipped need skips its dependent, and what needs that", source: `${docs}, jobs.<job_id>.needs`,
    files: { "release.yml": workflow(ok("a", "    if: false\n"), ok("b", "    needs: a\n"), ok("c", "    needs: b\n"), ok("d", "    needs: b\n    if: always()\n")) },
    status: 0, out: /-- b: skipped[^]*-- c: skipped[^]*-- d: host[^]*d success/ },
  { rule: "a job skipped inside a called workflow skips the caller's dependents (not public: the reading that fails)",
    source: `${docs}, jobs.<job_id>.needs ("a failure or skip applies to all jobs in the dependency chain")`,
    files: {
      "release.yml": workflow(job("w", "    uses: ./.github/workflows/called.yml\n"), ok("after", "    needs: w\n"), ok("anyway", "    needs: w\n    if: ${{ !cancelled() }}\n")),
      "called.yml": `on:\n  workflow_call:\njobs:\n${ok("inner")}${ok("absent", "    if: false\n")}`,
    },
    status: 0, out: /-- after: skipped[^]*anyway success/ },
  { rule: "success(), failure() and cancelled() of a job: from every job upstream; nothing is cancelled",
    source: `${docs}, Expressions: status check functions`,
    files: { "release.yml": workflow(job("bad", host(run("false"))), ok("mid", "    needs: bad\n    if: always()\n"),
      ok("on-success", "    needs: mid\n    if: success()\n"), ok("on-failure", "    needs: mid\n    if: failure()\n"),
      ok("not-cancelled", "    needs: mid\n    if: ${{ !cancelled() }}\n"), ok("on-cancelled", "    needs: mid\n    if: cancelled()\n")) },
    status: 1, out: /-- on-success: skipped[^]*on-failure success[^]*not-cancelled success[^]*on-cancelled skipped/ },
  { rule: "a step's failure() and !cancelled() run after a failed step; the rest do not", source: `${docs}, Expressions: status check functions`,
    files: { "release.yml": workflow(job("a", host(run("false") + run("true", "name: next\n        ") +
      run("true", "name: on-failure\n        if: failure()\n        ") + run("true", "name: not-cancelled\n        if: ${{ !cancelled() }}\n        ")))) },
    status: 1, out: /next: skipped[^]*on-failure: ok[^]*not-cancelled: ok/ },
  { rule: "a failed step under continue-on-error: outcome failure, conclusion success; its job succeeds, and what needs it runs",
    source: `${docs}, jobs.<job_id>.steps[*].continue-on-error and the steps context; ${runner}/ExecutionContext.cs, ApplyContinueOnError`,
    files: { "release.yml": workflow(job("a", host(run("false", "id: x\n        continue-on-error: true\n        ") +
      run('test "${{ steps.x.outcome }}" = failure && test "${{ steps.x.conclusion }}" = success', "name: checked\n        ") +
      run("true", "name: on-failure\n        if: failure()\n        "))), ok("b", "    needs: a\n")) },
    status: 0, out: /checked: ok[^]*on-failure: skipped[^]*a: success[^]*b: success/ },
  { rule: "an artifact name uploaded twice in a run fails", source: "actions/upload-artifact README (v4 and later: names are unique in a run)",
    files: { "release.yml": workflow(job("a", host(run("mkdir -p out && echo x >out/file") +
      upload("out", "out/").repeat(2)))) },
    status: 1, out: /Conflict: an artifact with this name already exists/ },
  { rule: "an upload leaves hidden files out", source: "actions/upload-artifact README, include-hidden-files (false by default since v4.4.0)",
    files: { "release.yml": workflow(job("a", host(run("mkdir -p out/.git && echo x >out/.hidden && echo x >out/.git/config && echo x >out/file") +
      upload("out", "out/"))),
      job("b", host(download("out", "in") +
        run("test -e in/file && test ! -e in/.hidden && test ! -e in/.git")), "    needs: a\n")) },
    status: 0 },
  { rule: "an upload of one file holds that file alone, by its name, at the artifact's root",
    source: "actions/upload-artifact, src/shared/search.ts (the special case for a single file: its folder is the root)",
    files: { "release.yml": workflow(job("a", host(run("mkdir -p build/bench && echo x >build/bench/tool.exe") +
      upload("tool", "build/bench/tool.exe"))),
      job("b", host(download("tool", "in") +
        run("test \"$(find in -type f)\" = in/tool.exe")), "    needs: a\n")) },
    status: 0 },
  { rule: "several drafts may name one tag; a second published release of it is refused",
    source: "docs.github.com REST API, Releases: Create a release (a draft has no tag until it is published; tag_name already_exists)",
    files: { "release.yml": workflow(job("a", host(run([
      "gh release create v1.0.0 --draft --title one",
      "gh release create v1.0.0 --draft --title two",
      'test "$(gh api repos/$GH_REPO/releases --jq "[.[] | select(.draft)] | length")" = 2',
      "gh release edit v1.0.0 --draft=false",
      'test "$(gh api repos/$GH_REPO/releases --jq "[.[] | select(.draft | not) | .name] | join(\\",\\")")" = two',
      "gh release create v1.0.0 --title three 2>&1 | tee refused",
      "grep -q 'tag_name already exists' refused",
    ].join("\n"), "env:\n          GH_TOKEN: ${{ github.token }}\n          GH_REPO: ${{ github.repository }}\n        ")),
    "    permissions:\n      contents: write\n")) },
    status: 0 },
  { rule: "a called workflow's job may not raise its caller's permissions: the run is refused before any job",
    source: "actions/runner, src/Sdk/WorkflowParser/Conversion/PermissionsHelper.cs; docs.github.com, Reusing workflows (permissions \"can only be downgraded\")",
    files: {
      "release.yml": `permissions:\n  contents: read\n${workflow(ok("first"), job("w", "    uses: ./.github/workflows/called.yml\n"))}`,
      "called.yml": `on:\n  workflow_call:\njobs:\n${ok("inner", "    permissions:\n      contents: write\n")}`,
    },
    status: 1, absent: /^-- /m,
    out: /\(Line: 9, Col: 3\): Error calling workflow '\.\/\.github\/workflows\/called\.yml'\. The nested job 'inner' is requesting 'contents: write', but is only allowed 'contents: read'\.\n[^]*failed before any job/ },
  { rule: "gh's writes need contents: write: without it (here the repository's restricted default) HTTP 403",
    source: "actions/runner, src/Sdk/WorkflowParser/Conversion/PermissionsHelper.cs (the restricted default, LimitedRead: contents and packages read); REST API, Releases",
    files: { "release.yml": workflow(job("a", host(run("gh release create v1.0.0 --draft --title one",
      "env:\n          GH_TOKEN: ${{ github.token }}\n        ")))) },
    status: 1, out: /HTTP 403: Resource not accessible by integration/ },
  { rule: "the attestation needs id-token: write, then attestations: write",
    source: "actions/attest, src/main.ts (its message without an OIDC token); @actions/attest (Failed to persist attestation)",
    files: { "release.yml": workflow(...[["no-id-token", "      attestations: write\n"], ["no-attestations", "      id-token: write\n"],
      ["both", "      id-token: write\n      attestations: write\n"]].map(([id, given]) => job(id, host(run("echo x >file") +
        "      - uses: actions/attest-build-provenance@v4\n        with:\n          subject-path: file\n"), `    permissions:\n      contents: read\n${given}`))) },
    status: 1, out: /no-id-token, step 'actions\/attest-build-provenance@v4': missing "id-token" permission\. Please add "permissions: id-token: write" to your workflow\.[^]*no-attestations, step 'actions\/attest-build-provenance@v4': Failed to persist attestation: Resource not accessible by integration[^]*both success/ },
  { rule: "secrets in a step's if: refuses the file when it is read, on the first run, before any job; a step's env may name secrets",
    source: "actions/runner, src/Sdk/WorkflowParser/workflow-v1.0.json (step-if, step-env); docs.github.com, Contexts reference: Context availability",
    files: { "release.yml": workflow(ok("first"), job("never", host(run("true", "env:\n          T: ${{ secrets.T }}\n        ") +
      run("true", "if: secrets.T != ''\n        ")), "    if: false\n")) },
    status: 1, absent: /^-- |\(Line: 12,/m,
    out: /\(Line: 14, Col: 13\): Unrecognized named-value: 'secrets'\. Located at position 1 within expression: secrets\.T != ''/ },
  { rule: "a container's checkout without git 2.18 or later there: the files through the REST API, no .git; with git, a repository",
    source: "actions/checkout, src/git-source-provider.ts (getGitCommandManager, the REST API's download), src/git-command-manager.ts (MinimumGitVersion)",
    origin: true,
    files: { "release.yml": workflow(
      job("without-git", inContainer("      - uses: actions/checkout@v7\n" + run("test -f hello && test ! -e .git"))),
      job("with-git", inContainer(run("apt-get update -q && apt-get install -y -q --no-install-recommends git >/dev/null") +
        "      - uses: actions/checkout@v7\n" + run("test -f hello && git -c safe.directory=\"$PWD\" rev-parse HEAD"))),
      job("host", host("      - uses: actions/checkout@v7\n" + run("test -f hello && test -d .git")))) },
    status: 0, out: /-- without-git:[^]*The repository will be downloaded using the GitHub REST API\n[^]*To create a local Git repository instead, add Git 2\.18 or higher to the PATH\n[^]*without-git: success[^]*-- with-git:(?:(?!REST API)[^])*with-git: success[^]*host: success/ },
  { rule: "a host job's steps run as the runner's user, uid 1001, HOME /home/runner, in /home/runner/work/REPO/REPO",
    source: "actions/runner-images, images/ubuntu (the runner user); docs.github.com, Variables: GITHUB_WORKSPACE",
    files: { "release.yml": workflow(job("a", host(run('test "$(id -un):$(id -u)" = runner:1001 && test "$HOME" = /home/runner && test "$(stat -c %U "$HOME" .)" = "runner\nrunner" && test "$PWD" = /home/runner/work/pebits/pebits && test "$GITHUB_WORKSPACE" = "$PWD" && test "$RUNNER_TEMP" = /home/runner/work/_temp && echo "x=1" >>"$GITHUB_OUTPUT" && echo "Y=2" >>"$GITHUB_ENV"', "id: s\n        ") +
      run('test "$Y" = 2 && test "${{ steps.s.outputs.x }}" = 1')))) },
    status: 0 },
  { rule: "so a host job's apt-get install without sudo fails", source: "actions/runner-images, images/ubuntu (runner, not root)",
    files: { "release.yml": workflow(job("a", host(run("apt-get install -y -q --no-install-recommends hello")))) },
    status: 1, out: /FAIL: job a, step/, log: /are you root\?/ },
  { rule: "and sudo apt-get install passes, in that job's machine alone", source: "actions/runner-images, images/ubuntu (runner ALL=(ALL) NOPASSWD:ALL)",
    files: { "release.yml": workflow(job("a", host(run("sudo apt-get update -q && sudo apt-get install -y -q --no-install-recommends hello && hello"))),
      job("b", host(run("! command -v hello")), "    needs: a\n")) },
    status: 0, log: /^Hello, world!$/m },
  { rule: "a Windows runner's Windows has both halves: SysWOW64, and a 32-bit program started from it runs as x86",
    source: "learn.microsoft.com, Running 32-bit applications (WOW64); cmake/wine.sh",
    files: { "release.yml": workflow(job("a", `    runs-on: windows-2025\n    defaults:\n      run:\n        shell: cmd\n    steps:\n${run("copy C:\\windows\\syswow64\\cmd.exe pebits.exe")}${run("pebits.exe /c set PROCESSOR_ARCHITECTURE")}`)) },
    status: 0, log: /^PROCESSOR_ARCHITECTURE=x86\r?$/m },
];

// Runs the row's workflows as the push of v1.0.0 to rehearsal/pebits: the exit status, what
// the run printed, and every step's log.
function rehearse(files, origin) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), "runner-rules-"));
  try {
    return rehearseIn(top, files, origin);
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
}

function rehearseIn(top, files, origin) {
  const workflows = path.join(top, "source", ".github", "workflows");
  const state = path.join(top, "state");
  fs.mkdirSync(workflows, { recursive: true });
  fs.mkdirSync(path.join(state, "runs"), { recursive: true });
  fs.mkdirSync(path.join(state, "bin"));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(workflows, name), text);
  fs.writeFileSync(path.join(state, "repository"), "rehearsal/pebits\n");
  // The repository as GitHub holds it, for a checkout: one file, hello, at the tag v1.0.0.
  if (origin) {
    const git = (...args) => spawnSync("git", ["-c", "user.name=rules", "-c", "user.email=rules@example.invalid", ...args], { encoding: "utf8" });
    const clone = path.join(top, "clone");
    git("init", "-q", "--bare", path.join(state, "origin.git"));
    git("init", "-q", clone);
    fs.writeFileSync(path.join(clone, "hello"), "hello\n");
    git("-C", clone, "add", "hello");
    git("-C", clone, "commit", "-q", "-m", "hello");
    git("-C", clone, "tag", "-a", "v1.0.0", "-m", "v1.0.0");
    git("-C", clone, "push", "-q", path.join(state, "origin.git"), "HEAD:refs/heads/main", "v1.0.0");
  }
  // The release API's stand-in as github-standin/rehearse.sh's gh_stand_in makes it, for any user.
  // The host jobs' steps run as the runner's user: the row's folder open to it, as rehearse.sh's.
  fs.chmodSync(top, 0o755);
  for (const folder of ["releases", "events"]) {
    fs.mkdirSync(path.join(state, folder));
    fs.chmodSync(path.join(state, folder), 0o1777);
  }
  fs.writeFileSync(path.join(state, "bin", "gh"), `#!/bin/sh\nexec env GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='${state}/origin.git' '${rehearsal}/gh.sh' '${state}' "$@"\n`, { mode: 0o755 });
  fs.symlinkSync(process.env.REHEARSAL_APT_CACHE, path.join(state, "apt-cache"));
  fs.writeFileSync(path.join(state, "config.json"), JSON.stringify({ source: path.join(top, "source"), standIns: {},
    images: JSON.parse(process.env.REHEARSAL_IMAGES), wine: process.env.REHEARSAL_WINE, ...JSON.parse(process.env.REHEARSAL_RUNNERS) }));
  const event = path.join(top, "event.json");
  fs.writeFileSync(event, JSON.stringify({ event_name: "push", ref: "refs/tags/v1.0.0", ref_name: "v1.0.0", sha: "0".repeat(40),
    repository: "rehearsal/pebits", event: { repository: { full_name: "rehearsal/pebits", private: false } }, inputs: {} }));
  const result = spawnSync("node", [path.join(rehearsal, "runner.cjs"), process.env.REHEARSAL_MODULES, state, event], { encoding: "utf8" });
  const jobs = path.join(state, "runs", "1", "jobs");
  const logs = fs.existsSync(jobs) ? fs.readdirSync(jobs).flatMap((j) => fs.readdirSync(path.join(jobs, j)).filter((f) => f.endsWith(".log"))
    .map((f) => fs.readFileSync(path.join(jobs, j, f), "utf8"))).join("\n") : "";
  return { status: result.status, out: result.stdout + result.stderr, logs };
}

for (const row of rows) {
  test(`${row.rule} [${row.source}]`, () => {
    const { status, out, logs } = rehearse(row.files, row.origin);
    const shown = `\n--- run:\n${out}\n--- logs:\n${logs}`;
    assert.strictEqual(status, row.status, `exit status ${status}, not ${row.status}${shown}`);
    if (row.out) assert.match(out, row.out, shown);
    if (row.log) assert.match(logs, row.log, shown);
    if (row.absent) assert.doesNotMatch(out, row.absent, shown);
  });
}
