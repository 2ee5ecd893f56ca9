// Import directions of the front end. Views select from stores and call their actions: of api/ they may
// use only the pure modules (wire types, the error text rule, formatters, the provider catalogue) and the
// native dialogs that ask the user something; commands, events, local storage, the clipboard and speech
// belong to the stores. Components take props: no store and no api/ beyond its types.
import tsParser from "@typescript-eslint/parser";

const VIEW_API = {
  regex: "(^|/)api/(?!(types|errors|format|providers|dialogs)$)",
  allowTypeImports: true,
  message: "Views reach the back end through a store action, not api/ directly.",
};
const COMPONENT_API = {
  regex: "(^|/)api/",
  allowTypeImports: true,
  message: "Components take props; only api/ types may be imported.",
};
const COMPONENT_STORE = {
  regex: "(^|/)stores/",
  message: "Components take props and return callbacks; they import no store.",
};

export default [
  { ignores: ["dist/**", "node_modules/**", "test-results/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    // Only the import rule runs; directives written for other rules are not errors here.
    linterOptions: { reportUnusedDisableDirectives: "off" },
  },
  {
    files: ["src/views/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [VIEW_API] }] },
  },
  {
    files: ["src/components/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [COMPONENT_API, COMPONENT_STORE] }] },
  },
];
