import { describe, expect, it } from "vitest";
import { dimensionsBornees, MESSAGE_IMAGE_ILLISIBLE, typeSortie } from "./visuels";

describe("stored image size", () => {
  it.each([
    [800, 600, 800, 600],
    [1024, 1024, 1024, 1024],
    [4000, 3000, 1024, 768],
    [3000, 4000, 768, 1024],
    [5000, 10, 1024, 2],
    [10, 9000, 1, 1024],
  ])("%i × %i → %i × %i", (l, h, el, eh) => {
    expect(dimensionsBornees(l, h)).toEqual({ largeur: el, hauteur: eh });
  });

  it.each([
    [0, 10],
    [10, 0],
    [Number.NaN, 5],
  ])("refuses %d × %d", (l, h) => {
    expect(() => dimensionsBornees(l, h)).toThrow(MESSAGE_IMAGE_ILLISIBLE);
  });

  it.each([
    ["image/jpeg", "image/jpeg"],
    ["image/png", "image/png"],
    ["image/webp", "image/png"],
    ["", "image/png"],
  ])("type %j is stored as %s", (source, sortie) => {
    expect(typeSortie(source)).toBe(sortie);
  });
});
