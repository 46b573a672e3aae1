// The home route gives the build's shell document with relative asset paths (index.html).
export const prerender = true;
