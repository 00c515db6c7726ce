// The web interface's lint: JavaScript's and Vue's recommended rules over its sources, its build
// helpers and its tests. scripts/check runs it.
import js from '@eslint/js'
import vue from 'eslint-plugin-vue'
import globals from 'globals'

export default [
  { ignores: ['node_modules/', 'dist/'] },
  js.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser },
    },
  },
  {
    rules: {
      // `const { passwd, ...kept } = record` is how a field is left out.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // Page components carry the product's one-word pinyin names (dongtai, box, set).
      'vue/multi-word-component-names': 'off',
      // The templates' layout is the authors' (short elements on one line, attributes as they fit).
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
    },
  },
  {
    files: ['build/**', 'tests/**', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
]
