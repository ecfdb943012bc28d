import { describe, expect, it } from "vitest";
import { suivantDansBoite } from "./modale";

describe("Tab inside a dialog", () => {
  const boutons = ["a", "b", "c"];
  it.each([
    ["forward from the first", "a", false, "b"],
    ["forward from the last goes round", "c", false, "a"],
    ["back from the first goes round", "a", true, "c"],
    ["back from the middle", "b", true, "a"],
    ["forward from outside enters at the first", "dehors", false, "a"],
    ["back from outside enters at the last", "dehors", true, "c"],
    ["forward from nothing enters at the first", null, false, "a"],
  ] as const)("%s", (_cas, actuel, arriere, attendu) => {
    expect(suivantDansBoite(boutons, actuel, arriere)).toBe(attendu);
  });
  it("a dialog without controls keeps the focus on itself", () => {
    expect(suivantDansBoite([], "a", false)).toBeNull();
  });
});
