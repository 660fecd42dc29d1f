// What the Windows workflow refers to must be what this checkout has and makes: its scripts,
// the windows preset's launcher.exe, and the zips the release and kit scripts produce (their
// names in LAUNCHER_PRODUCED_ZIPS, made by workflow_test.sh from the same version source the
// scripts use). And it runs with read access only (the build job may attest its zip), pinned
// actions and a time limit per job.
import assert from 'node:assert/strict';
import { accessSync, constants, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { parse } from 'yaml';

const checkout = new URL('../../', import.meta.url).pathname;
const workflow = parse(readFileSync(`${checkout}.github/workflows/windows.yml`, 'utf8'));
const jobs = Object.entries(workflow.jobs);
const steps = jobs.flatMap(([, job]) => job.steps);
const producedZips = process.env.LAUNCHER_PRODUCED_ZIPS.split(' ');

// A path glob of the workflow (only '*' is used) as a regular expression.
const globPattern = (glob) => new RegExp(`^${glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '[^/]*')}$`);
const uploads = steps.filter((step) => step.uses?.startsWith('actions/upload-artifact@'));

test('gives the workflow read access to the contents, and the build job alone the rights to attest', () => {
  assert.deepEqual(workflow.permissions, { contents: 'read' });
  assert.deepEqual(workflow.jobs.build.permissions, { contents: 'read', 'id-token': 'write', attestations: 'write' });
  for (const [name, job] of jobs) if (name !== 'build') assert.equal(job.permissions, undefined, `job ${name} widens the permissions`);
});

test('attests, on a push, the release zip that the build job uploads', () => {
  const attest = workflow.jobs.build.steps.find((step) => step.uses?.startsWith('actions/attest-build-provenance@'));
  assert.ok(attest, 'the build job attests nothing');
  assert.equal(attest.if, "github.event_name == 'push'");
  const release = uploads.find((step) => step.with.name === 'release');
  assert.equal(attest.with['subject-path'], release.with.path);
});

test('pins every action to a major version or a full commit', () => {
  for (const step of steps.filter((step) => step.uses)) assert.match(step.uses, /^[\w.-]+\/[\w.-]+@(v\d+|[0-9a-f]{40})$/);
});

test('sets a time limit on every job', () => {
  for (const [name, job] of jobs) assert.ok(Number.isInteger(job['timeout-minutes']), `job ${name} has no time limit`);
});

test('runs only scripts that the checkout has', () => {
  const scripts = steps.flatMap((step) => step.run?.match(/scripts\/[\w.-]+/g) ?? []);
  assert.ok(scripts.length > 0, 'the workflow runs no script of the checkout');
  for (const script of scripts) accessSync(`${checkout}${script}`, constants.X_OK);
});

test('names the launcher.exe of the windows preset', () => {
  const presets = JSON.parse(readFileSync(`${checkout}CMakePresets.json`, 'utf8'));
  const windows = presets.configurePresets.find((preset) => preset.name === 'windows');
  const launcher = `${windows.binaryDir.replace('${sourceDir}/', '')}/launcher.exe`;
  assert.ok(steps.some((step) => step.run?.includes(launcher)), `no step names ${launcher}`);
  accessSync(`${checkout}${launcher}`, constants.R_OK);
});

test('uploads each zip the scripts make, by a path that matches it alone', () => {
  const zipUploads = uploads.filter((step) => step.with.path.startsWith('dist/'));
  for (const zip of producedZips) {
    const matching = zipUploads.filter((step) => globPattern(step.with.path).test(`dist/${zip}`));
    assert.equal(matching.length, 1, `dist/${zip} is uploaded by ${matching.length} steps`);
    assert.equal(matching[0].with['if-no-files-found'], 'error');
  }
  assert.equal(zipUploads.length, producedZips.length, 'an upload names a zip that no script makes');
});

test('runs the kit that the build job uploads', () => {
  const kit = producedZips.find((zip) => zip.endsWith('-selftest.zip'));
  const kitUpload = uploads.find((step) => globPattern(step.with.path).test(`dist/${kit}`));
  const download = workflow.jobs.windows.steps.find((step) => step.uses?.startsWith('actions/download-artifact@'));
  assert.equal(download.with.name, kitUpload.with.name);
  assert.ok(workflow.jobs.windows.needs === 'build');
  const run = workflow.jobs.windows.steps.find((step) => step.run?.includes('run-tests.cmd'));
  assert.ok(run, 'no step runs run-tests.cmd');
  accessSync(`${checkout}tests/windows/kit/run-tests.cmd.in`, constants.R_OK);  // the script's template
});

test("puts the kit's figures and verdict into the job summary, as report_summary.exe words them", () => {
  const run = workflow.jobs.windows.steps.find((step) => step.run?.includes('run-tests.cmd')).run;
  assert.match(run, /GITHUB_STEP_SUMMARY/);
  const prefix = run.match(/\$_ -clike '([^*']+)\*'/)?.[1];
  assert.ok(prefix, 'the step picks no figure lines out of the kit log');
  const summary = readFileSync(`${checkout}tests/windows/kit/report_summary.cpp`, 'utf8');
  assert.ok(summary.includes(`"${prefix}"`), `report_summary.exe prints no line that starts "${prefix}"`);
});

test("runs the test command and puts its summary into the job summary, as test.sh words it", () => {
  const run = workflow.jobs.test.steps.find((step) => step.run?.includes('scripts/test.sh'))?.run;
  assert.ok(run, 'no job runs scripts/test.sh');
  assert.equal(workflow.jobs.test.container, workflow.jobs.build.container, 'the tests run on another system than the build');
  assert.match(run, /GITHUB_STEP_SUMMARY/);
  assert.match(run, /pipefail/, "the step's status would be tee's, not the test command's");
  const pattern = new RegExp(run.match(/grep -E '([^']+)'/)?.[1] ?? '$^');
  const testCommand = readFileSync(`${checkout}scripts/test.sh`, 'utf8');
  const prefixes = [...testCommand.matchAll(/(?:printf '|echo ")(suites?: )/g)].map((match) => match[1]);
  assert.deepEqual([...new Set(prefixes)].sort(), ['suite: ', 'suites: '], 'scripts/test.sh prints no "suite:" or "suites:" lines');
  for (const prefix of prefixes) assert.match(prefix, pattern, `the step does not pick the lines that start "${prefix}"`);
});

test('uploads the JUnit reports and logs that the test command writes, also when it failed', () => {
  const testCommand = readFileSync(`${checkout}scripts/test.sh`, 'utf8');
  const [, logs, results] = testCommand.match(/logs=\$checkout\/(\S+) results=\$checkout\/(\S+)/);
  const upload = uploads.find((step) => step.with.path.split('\n').includes(`${results}/*.xml`));
  assert.ok(upload, `no step uploads ${results}/*.xml`);
  assert.ok(upload.with.path.split('\n').includes(`${logs}/*.log`), `the upload of the reports leaves out ${logs}/*.log`);
  assert.equal(upload.if, 'always()');
});
