import { describe, expect, it } from "vitest";
import { echelle, montantCourt } from "./echelles";

describe("chart axes", () => {
  it.each([
    [0, 875_000, 0, 1_000_000, 250_000],
    [0, 100, 0, 100, 25],
    [-25_000, 40_000, -40_000, 40_000, 20_000],
    [0, 0, 0, 1, 1],
    [0, 3, 0, 3, 1],
  ])("[%d, %d] gives %d to %d by %d", (bas, haut, min, max, pas) => {
    const e = echelle(bas, haut);
    expect([e.min, e.max, e.pas]).toEqual([min, max, pas]);
    expect(e.graduations[0]).toBe(min);
    expect(e.graduations.at(-1)).toBe(max);
  });

  it.each([
    [1_500_000, "1,5\u00a0M"],
    [250_000, "250\u00a0k"],
    [-25_000, "-25\u00a0k"],
    [900, "900"],
    [2_000_000_000, "2\u00a0Md"],
  ])("%d reads %s", (n, t) => expect(montantCourt(n)).toBe(t));
});
