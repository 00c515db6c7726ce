// Deployment settings, fixed when the interface is built (CMake hands them to the web build).

export const apiHost = () => import.meta.env.VITE_API_HOST
export const extractHost = () => import.meta.env.VITE_EXTRACT_HOST
export const siteHost = () => import.meta.env.VITE_SITE_HOST
export const bankCompany = () => import.meta.env.VITE_BANK_COMPANY
export const bankAccount = () => import.meta.env.VITE_BANK_ACCOUNT
