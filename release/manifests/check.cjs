// Usage: node release/manifests/check.cjs MODULES DIR
// Checks each manifest that release/manifests/write.cjs writes into DIR against its official
// JSON schema (schemas/, draft-07): DIR/winget/*.yaml by its ManifestType and ManifestVersion,
// DIR/bucket/*.json by Scoop's. Prints one line for each file, with the schema's message for
// one that fails; exits 1 when any fails, or when a kind of manifest is missing.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const [modules, dir] = process.argv.slice(2);
const need = (name) => require(path.resolve(modules, "node_modules", name));
const YAML = need("yaml");
const Ajv = need("ajv");
const addFormats = need("ajv-formats");

// strict: false, since Scoop's schema carries keywords that Ajv's strict mode refuses
// ("markdownDescription"); their rules still apply. winget's "long" is a 64-bit integer.
const ajv = new Ajv({ allErrors: true, strict: false });
addFormats(ajv);
ajv.addFormat("long", { type: "number", validate: Number.isInteger });
const schema = (file) => ajv.compile(JSON.parse(fs.readFileSync(path.join(__dirname, "schemas", file), "utf8")));
const wingetTypes = ["version", "installer", "defaultLocale"];
// The schema of a winget manifest's ManifestType at its ManifestVersion, where schemas/ has it.
const winget = (m) => wingetTypes.includes(m.ManifestType) && fs.existsSync(path.join(__dirname, "schemas", `manifest.${m.ManifestType}.${m.ManifestVersion}.json`))
  && schema(`manifest.${m.ManifestType}.${m.ManifestVersion}.json`);
const scoop = schema("scoop.schema.json");

const files = (sub, ext) => (fs.existsSync(path.join(dir, sub)) ? fs.readdirSync(path.join(dir, sub)).filter((f) => f.endsWith(ext)).map((f) => path.join(sub, f)) : []);
let failed = 0;
const check = (file, validate, manifest) => {
  if (validate(manifest)) return console.log(`manifests: ${file}: passes its schema`);
  failed++;
  for (const e of validate.errors) console.log(`manifests: FAIL: ${file}: ${e.instancePath || "/"} ${e.message}${e.params.allowedValues ? ` (${e.params.allowedValues.join(", ")})` : ""}`);
};
const types = new Set();
for (const file of files("winget", ".yaml")) {
  const manifest = YAML.parse(fs.readFileSync(path.join(dir, file), "utf8")) || {};
  const validate = winget(manifest);
  if (!validate) {
    failed++;
    console.log(`manifests: FAIL: ${file}: no schema here for ManifestType ${manifest.ManifestType} at ManifestVersion ${manifest.ManifestVersion} (${wingetTypes.join(", ")}; schemas/)`);
    continue;
  }
  types.add(manifest.ManifestType);
  check(file, validate, manifest);
}
for (const type of wingetTypes.filter((t) => !types.has(t))) {
  failed++;
  console.log(`manifests: FAIL: ${dir}/winget has no ${type} manifest`);
}
const buckets = files("bucket", ".json");
if (buckets.length === 0) {
  failed++;
  console.log(`manifests: FAIL: ${dir}/bucket has no Scoop manifest`);
}
for (const file of buckets) check(file, scoop, JSON.parse(fs.readFileSync(path.join(dir, file), "utf8")));
process.exit(failed ? 1 : 0);
