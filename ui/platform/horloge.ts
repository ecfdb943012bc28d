// The clock, injectable so tests never sleep: milliseconds since 1970.
export type Horloge = () => number;

export const horlogeSysteme: Horloge = () => Date.now();

/** ISO 8601 UTC with milliseconds, as 2026-11-29T18:04:05.123Z. */
export function enIso(ms: number): string {
  return new Date(ms).toISOString();
}
