// Every page is drawn in the browser; the build writes only empty shell documents.
export const ssr = false;
