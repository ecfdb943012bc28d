import { describe, expect, it } from "vitest";
import { deciderDemarrage } from "./demarrage";
import type { Recuperer } from "./sessionEquipe";

const json = (corps: unknown, statut = 200, type = "application/json; charset=utf-8") =>
  new Response(JSON.stringify(corps), { status: statut, headers: { "content-type": type } });

describe("start-up decision", () => {
  const info = { mode_principal: true, app_nom: "KORVEL Lustrado", structure_nom: "Net Pro" };
  const repond =
    (r: () => Promise<Response>): Recuperer =>
    () =>
      r();
  const jamais: Recuperer = () => {
    throw new Error("no request expected");
  };
  it.each([
    // address, marker, native, server answer, secondary?
    ["http://x/", false, false, null, false],
    ["http://x/?invite=123456", true, true, null, "ask"],
    ["http://x/", true, true, null, false],
    ["http://x/", true, false, "info", true],
    ["http://x/", true, false, "network", false],
    ["http://x/rejoindre-equipe", false, false, "network", true],
    ["http://x/?invite=123456", false, false, "500", true],
    ["http://x/?invite=123456", true, false, "html", false],
    ["http://x/", true, false, "not-principal", false],
  ] as const)(
    "%s marker=%s native=%s server=%s",
    async (adresse, marqueur, natif, serveur, attendu) => {
      let recuperer: Recuperer = jamais;
      if (serveur === "info" || attendu === "ask") recuperer = repond(async () => json(info));
      if (serveur === "network") recuperer = repond(() => Promise.reject(new TypeError("reseau")));
      if (serveur === "500") recuperer = repond(async () => json({}, 500));
      if (serveur === "html")
        recuperer = repond(
          async () => new Response("<html>", { headers: { "content-type": "text/html" } }),
        );
      if (serveur === "not-principal") recuperer = repond(async () => json({ ok: true }));
      const d = await deciderDemarrage({ adresse, marqueur, natif }, recuperer);
      expect(d.secondaire).toBe(attendu === "ask" ? true : attendu);
      if (serveur === "info") expect(d.info?.structure_nom).toBe("Net Pro");
    },
  );
  it("keeps the first six digits of the invitation", async () => {
    const d = await deciderDemarrage(
      { adresse: "http://x/rejoindre-equipe?invite=%20123456789", marqueur: true, natif: false },
      async () => json(info),
    );
    expect(d).toMatchObject({ secondaire: true, invite: "123456" });
  });
});
