import { describe, expect, it } from "vitest";
import { estObjet } from "./json";

describe("a JSON object", () => {
  it.each([
    [{}, true],
    [{ a: 1 }, true],
    [JSON.parse('{"ok":false}'), true],
    [Object.create(null), true],
    [[], false],
    [[{ a: 1 }], false],
    [null, false],
    [undefined, false],
    ["{}", false],
    [0, false],
    [true, false],
  ])("%j → %s", (v, attendu) => expect(estObjet(v)).toBe(attendu));
});
