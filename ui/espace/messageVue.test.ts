import { describe, expect, it } from "vitest";
import { apresFile, messageDeLaVue, type MessageVue } from "./messageVue";

const garde: MessageVue = { texte: "gardée", vue: "liste", enAttente: true };
const ordinaire: MessageVue = {
  texte: "Modifications enregistrées.",
  vue: "liste",
  enAttente: false,
};

describe("the workspace's message and the changes waiting on the device", () => {
  it.each([
    // message, changes waiting (undefined: a device that sends none), message kept?
    ["a kept change's, queue emptied", garde, 0, false],
    ["a kept change's, changes still waiting", garde, 1, true],
    ["a kept change's, on the principal", garde, undefined, true],
    ["an ordinary one, queue empty", ordinaire, 0, true],
    ["an ordinary one, changes waiting", ordinaire, 3, true],
  ] as const)("%s", (_cas, m, enAttente, reste) => {
    expect(apresFile(m, enAttente)).toBe(reste ? m : null);
  });

  it("no message stays none", () => expect(apresFile(null, 0)).toBeNull());

  it("a view shows only its own message", () => {
    expect(messageDeLaVue(garde, "liste")).toBe("gardée");
    expect(messageDeLaVue(garde, "formulaire")).toBeNull();
    expect(messageDeLaVue(null, "liste")).toBeNull();
  });
});
