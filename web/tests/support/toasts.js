// The toasts the component kit's layer service showed, read from the document. Toasts of earlier
// tests may still be in the document until their time is up; `forgetToasts` skips them.
const forgotten = new WeakSet()

function allToasts() {
  return [...document.querySelectorAll('.layui-layer-msg')]
}

export function forgetToasts() {
  for (const toast of allToasts()) forgotten.add(toast)
}

// The kit renders a toast on the next turn of the event loop.
export async function shownToasts() {
  await new Promise((resolve) => setTimeout(resolve, 0))
  return allToasts()
    .filter((toast) => !forgotten.has(toast))
    .map((toast) => ({
      text: toast.textContent.trim(),
      icon: Number(toast.querySelector('.layer-icon')?.className.match(/layer-icon-ico(\d)/)?.[1] ?? 0),
    }))
}
