// Checks on values read as JSON (a file, browser storage, a server's answer),
// shared by every layer: they know nothing of the application.

/** A JSON object: neither null nor an array. */
export const estObjet = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);
