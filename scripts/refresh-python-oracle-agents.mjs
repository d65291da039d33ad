// Runs the Python mask (scripts/oracle_mask.py) and then a program that uses it in CPython
// 3.12 under Pyodide, with the seed word list and the default exclusion rules of
// engine-mask/ as the globals SEED_WORDS_TEXT and EXCLUSION_DEFAULTS_TEXT, and writes the
// program's output to the golden file.
// Usage: node refresh-python-oracle-agents.mjs <pyodide-dir> <repo> <program.py> <golden-out>
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [pyodideDir, repo, program, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error("usage: refresh-python-oracle-agents.mjs <pyodide-dir> <repo> <program.py> <out>");
  process.exit(2);
}
const read = (p) => readFileSync(path.join(repo, p), "utf8");
const require = createRequire(path.join(pyodideDir, "package.json"));
const { loadPyodide } = require("pyodide");
const pyodide = await loadPyodide();
const chunks = [];
pyodide.setStdout({ write: (buf) => { chunks.push(Buffer.from(buf)); return buf.length; } });
pyodide.globals.set("SEED_WORDS_TEXT", read("engine-mask/seed_words.txt"));
pyodide.globals.set("EXCLUSION_DEFAULTS_TEXT", read("engine-mask/exclusion_defaults.json"));
pyodide.runPython(read("scripts/oracle_mask.py"));
pyodide.runPython(readFileSync(program, "utf8"));
const text = Buffer.concat(chunks);
writeFileSync(outPath + ".tmp", text);
renameSync(outPath + ".tmp", outPath);
console.error(`wrote ${text.toString("utf8").split("\n").length - 1} lines to ${outPath}`);
