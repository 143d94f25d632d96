// Usage: node release/manifests/write.cjs MODULES OUT_DIR NAME=VALUE...
// For release/manifests.sh, which gathers the facts: writes a release's winget manifests
// (OUT_DIR/winget: version, installer and defaultLocale) and its Scoop manifest
// (OUT_DIR/bucket/pebits.json). MODULES holds the node_modules of release/manifests/package.json.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const [modules, out, ...pairs] = process.argv.slice(2);
const YAML = require(path.resolve(modules, "node_modules", "yaml"));
const facts = Object.fromEntries(pairs.map((p) => [p.slice(0, p.indexOf("=")), p.slice(p.indexOf("=") + 1)]));
const { version, tag, repository, publisherId, zip, sha256, releaseDate, license, publisher, name, shortDescription, description, folder } = facts;

// The exe that each Windows takes, as README.md's Download table says: on Arm the Arm64 one,
// which winget ranks first there and Scoop takes by its arm64 key. Each row: winget's
// architecture, Scoop's, the exe.
const exes = [
  ["x64", "64bit", "pebits-x64.exe"],
  ["x86", "32bit", "pebits-x86.exe"],
  ["arm64", "arm64", "pebits-arm64.exe"],
];

const site = `https://github.com/${repository}`;
const download = (v) => `${site}/releases/download/v${v}/${zip.replace(version, v)}`;
const owner = repository.split("/")[0];
const identifier = `${publisherId}.${name}`;
// The newest manifest version that every winget client since 1.10 validates, and the one whose
// schemas release/manifests/schemas holds. `winget validate` warns where a manifest's schema
// header is not the $id of the schema that the client picks for its ManifestVersion, the newest
// it knows at most, and a warning fails it (winget-cli: ManifestSchemaValidation.cpp,
// ValidateSchemaHeaderUrl; Commands/ValidateCommand.cpp, ThrowOnWarning). The clients 1.10 and
// 1.11 (v1.10.280 to v1.11.510) know 1.10.0 at most, 1.12 knows 1.12.0, 1.28 knows 1.28.0; the
// clients before 1.10 check no header.
const manifestVersion = "1.10.0";
const winget = (type, fields) => ({ PackageIdentifier: identifier, PackageVersion: version, ...fields, ManifestType: type, ManifestVersion: manifestVersion });

const wingetFiles = {
  [`${identifier}.yaml`]: winget("version", { DefaultLocale: "en-US" }),
  [`${identifier}.installer.yaml`]: winget("installer", {
    InstallerType: "zip",
    NestedInstallerType: "portable",
    ReleaseDate: releaseDate,
    Installers: exes.map(([arch, , exe]) => ({
      Architecture: arch,
      InstallerUrl: download(version),
      InstallerSha256: sha256.toUpperCase(),
      NestedInstallerFiles: [{ RelativeFilePath: `${folder}\\${exe}`, PortableCommandAlias: name }],
    })),
  }),
  [`${identifier}.locale.en-US.yaml`]: winget("defaultLocale", {
    PackageLocale: "en-US",
    Publisher: publisher,
    PublisherUrl: `https://github.com/${owner}`,
    PackageName: name,
    PackageUrl: site,
    License: license,
    LicenseUrl: `${site}/blob/${tag}/LICENSE`,
    ShortDescription: shortDescription,
    Description: description,
    Moniker: name,
    ReleaseNotesUrl: `${site}/releases/tag/${tag}`,
  }),
};
fs.mkdirSync(path.join(out, "winget"), { recursive: true });
for (const [file, manifest] of Object.entries(wingetFiles)) {
  // The header that winget-pkgs' manifests carry, which `winget validate` checks.
  const header = `# yaml-language-server: $schema=https://aka.ms/winget-manifest.${manifest.ManifestType}.${manifestVersion}.schema.json\n`;
  fs.writeFileSync(path.join(out, "winget", file), header + YAML.stringify(manifest, { lineWidth: 0 }));
}

const scoop = {
  version,
  description: shortDescription,
  homepage: site,
  license,
  url: download(version),
  hash: sha256,
  extract_dir: folder,
  architecture: Object.fromEntries(exes.map(([, arch, exe]) => [arch, { bin: [[exe, name]], shortcuts: [[exe, name]] }])),
  checkver: { github: site },
  autoupdate: { url: download("$version"), extract_dir: folder.replace(version, "$version") },
};
fs.mkdirSync(path.join(out, "bucket"), { recursive: true });
fs.writeFileSync(path.join(out, "bucket", `${name}.json`), `${JSON.stringify(scoop, null, 4)}\n`);
