// Loaded as a module script by the test page; pulls a second module lazily, as page chunks are.
window.__modules = ['main'];
import('./lazy.js').then((lazy) => window.__modules.push(lazy.name));
