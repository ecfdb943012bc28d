// Screens come in chunks read when first shown. A chunk that cannot be read
// (the host gone for a moment) leaves the shell standing with a French message
// and "Réessayer", which reads it again once it can be reached.
import { describe, expect, it } from "vitest";
import { BUREAU } from "../support/hote";
import { MESSAGE_CHARGEMENT_IMPOSSIBLE } from "../../ui/contexte/chargeable";
import { bancE2e } from "./banc";

const banc = bancE2e();

describe("a screen's chunk", () => {
  it("that cannot be read says so, and « Réessayer » opens the screen once it can", async () => {
    const page = await banc.session(BUREAU);
    let refuses = 0;
    await page.route(/\/assets\/EcranAide-[^/]*\.js$/, (route) => {
      refuses++;
      return route.abort("connectionrefused");
    });
    await page
      .getByRole("navigation", { name: "Navigation principale" })
      .getByRole("button", { name: "Aide", exact: true })
      .click();
    await page.getByRole("alert").filter({ hasText: MESSAGE_CHARGEMENT_IMPOSSIBLE }).waitFor();
    expect(refuses).toBeGreaterThan(0);
    // the shell is still there around the message
    expect(await page.getByRole("navigation", { name: "Navigation principale" }).isVisible()).toBe(
      true,
    );
    await page.unroute(/\/assets\/EcranAide-[^/]*\.js$/);
    await page.getByRole("button", { name: "Réessayer" }).click();
    await page.getByRole("heading", { name: /^Aide interactive hors ligne/ }).waitFor();
    expect(
      await page.getByRole("alert").filter({ hasText: MESSAGE_CHARGEMENT_IMPOSSIBLE }).count(),
    ).toBe(0);
  }, 60_000);
});
