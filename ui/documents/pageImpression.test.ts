import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MODULE_CONTRATS } from "../modele/definitions";
import { identiteParDefaut } from "../store/identite";
import { composerFiche, composerListe } from "./description";
import { echapper, pageImpression, sourceImage } from "./pageImpression";

const identite = identiteParDefaut();
const PNG = "data:image/png;base64,iVBORw0KGgo=";

describe("print page", () => {
  it("escapes every text taken from the description", () => {
    expect(echapper(`<b a="1">&</b>`)).toBe("&lt;b a=&quot;1&quot;&gt;&amp;&lt;/b&gt;");
    const d = composerFiche(
      MODULE_CONTRATS,
      { id: "x", code_contrat: "<script>alert(1)</script>", site_client: 'A "B" & C' },
      {
        identite: { ...identite, nomOrganisme: "<img src=x onerror=alert(1)>" },
        orientation: "portrait",
      },
    );
    const html = pageImpression(d);
    expect(html).not.toContain("<script>");
    expect(html).not.toContain("<img src=x");
    expect(html).toContain("&lt;script&gt;alert(1)&lt;/script&gt;");
    expect(html).toContain("A &quot;B&quot; &amp; C");
  });

  it("is French, titled, A4 in the chosen orientation with its margin", () => {
    const portrait = pageImpression(
      composerFiche(MODULE_CONTRATS, { id: "x" }, { identite, orientation: "portrait" }),
    );
    expect(portrait).toMatch(/^<!doctype html><html lang="fr">/);
    expect(portrait).toContain("<title>Contrat / Site pro</title>");
    expect(portrait).toContain("@page{size:A4 portrait;margin:12mm}");
    expect(portrait).toContain("A4 Portrait · Page 1 / 1");
    expect(portrait).toContain("print-color-adjust:exact");
    const paysage = pageImpression(
      composerListe(MODULE_CONTRATS, [{ id: "a" }, { id: "b" }], {
        identite,
        orientation: "landscape",
        titre: "État",
      }),
    );
    expect(paysage).toContain("@page{size:A4 landscape;margin:10mm}");
    expect(paysage).toContain("thead{display:table-header-group}");
    expect(paysage).toContain('<tr class="totaux">');
    expect(paysage).toContain("TOTAL (2)");
    expect(paysage).toContain("A4 Paysage · Page 1 / 1");
  });

  it("each cell carries its alignment and padding", () => {
    const html = pageImpression(
      composerListe(MODULE_CONTRATS, [{ id: "a", cout_revient: 5 }], {
        identite,
        orientation: "portrait",
        titre: "État",
      }),
    );
    expect(html).toContain(
      '<td style="text-align:right;vertical-align:middle;padding:10px 12px">5 FCFA</td>',
    );
  });

  it("places enabled images and the signature texts", () => {
    const avec = pageImpression(
      composerFiche(
        MODULE_CONTRATS,
        { id: "x" },
        {
          identite: {
            ...identite,
            afficherLogo: true,
            logoDataUrl: PNG,
            apposerCachet: true,
            cachetDataUrl: PNG,
            villeSignature: "",
          },
          orientation: "portrait",
        },
      ),
    );
    expect(avec).toContain(`<img src="${PNG}" alt="Logo">`);
    expect(avec).toContain(`<img class="cachet" src="${PNG}" alt="Cachet">`);
    expect(avec).toContain("Signature importée");
    expect(avec).toContain("Fait à ________, le");
    const sans = pageImpression(
      composerFiche(MODULE_CONTRATS, { id: "x" }, { identite, orientation: "portrait" }),
    );
    expect(sans).toContain("Signature et cachet");
    expect(sans).not.toContain("<img");
  });

  it("only a base64 image data URL can become an image source", () => {
    expect(sourceImage(PNG)).toBe(PNG);
    expect(sourceImage('data:image/png;base64,AA" onerror="alert(1)')).toBeUndefined();
    expect(sourceImage("https://exemple.com/logo.png")).toBeUndefined();
    expect(sourceImage("javascript:alert(1)")).toBeUndefined();
  });
});

describe("print page in a browser", () => {
  // The colours as Chromium draws them: the totals row follows the records, so
  // with an odd count it is an even row of the body and meets the stripe rule.
  let navigateur: Browser;
  beforeAll(async () => {
    navigateur = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking"],
    });
  }, 30_000);
  afterAll(() => navigateur?.close());

  it.each([2, 3, 5])(
    "with %i records the totals row is #E4E7EC",
    async (n) => {
      const page = await navigateur.newPage();
      const lignes = Array.from({ length: n }, (_, i) => ({ id: `c${i}`, cout_revient: i }));
      await page.setContent(
        pageImpression(
          composerListe(MODULE_CONTRATS, lignes, {
            identite,
            orientation: "landscape",
            titre: "État",
          }),
        ),
      );
      const fonds = await page.$$eval("tbody tr", (trs) =>
        trs.map((tr) => getComputedStyle(tr.querySelector("td")!).backgroundColor),
      );
      await page.close();
      expect(fonds.at(-1)).toBe("rgb(228, 231, 236)");
      // The records keep their stripes: even rows #F8FAFC.
      expect(fonds.slice(0, -1)).toEqual(
        lignes.map((_, i) => (i % 2 === 1 ? "rgb(248, 250, 252)" : "rgba(0, 0, 0, 0)")),
      );
    },
    20_000,
  );
});
