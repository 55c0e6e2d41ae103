// ESLint over the page, its workers and its tests: the recommended rules,
// each file with the globals of where it runs.
import js from '@eslint/js';
import globals from 'globals';

export default [
  {ignores: ['node_modules/']},
  js.configs.recommended,
  {files: ['*.js'], languageOptions: {globals: globals.browser}},
  // The workers that load Emscripten's modules with importScripts.
  {files: ['worker.js', 'packer.js'], languageOptions: {sourceType: 'script',
    globals: {...globals.worker, createKalderex: 'readonly', createKalderexPack: 'readonly'}}},
  {files: ['zipper.js'], languageOptions: {globals: globals.worker}},
  {files: ['service-worker.js'], languageOptions: {sourceType: 'script',
    globals: globals.serviceworker}},
  {files: ['served.js'], languageOptions: {sourceType: 'script'}},
  // The tests run under node and hand functions to the page; their patterns
  // spell out transcripts blank for blank.
  {files: ['*.mjs', 'eslint.config.js'],
    languageOptions: {globals: {...globals.node, ...globals.browser}},
    rules: {'no-regex-spaces': 'off'}},
  // The page shows control bytes as glyphs, so its patterns match them.
  {rules: {'no-unused-vars': ['error', {caughtErrors: 'none'}], 'no-control-regex': 'off'}},
];
