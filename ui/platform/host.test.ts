import { describe, expect, it, vi } from "vitest";
import {
  CLE_SECRET,
  MESSAGE_SANS_HOTE,
  TexteEnOctets,
  corpsCommande,
  creerPont,
  secretDuFragment,
  type EnvironnementHote,
} from "./host";

const SECRET = "0123456789abcdef0123456789abcdef";

function env(partiel: Partial<EnvironnementHote> = {}) {
  const session = new Map<string, string>();
  const e: EnvironnementHote & { session: Map<string, string>; efface: number } = {
    fragment: "",
    origine: "http://127.0.0.1:47819",
    session,
    efface: 0,
    lireSession: (c) => session.get(c) ?? null,
    ecrireSession: (c, v) => void session.set(c, v),
    effacerFragment() {
      e.efface++;
    },
    ...partiel,
  };
  return e;
}

describe("secretDuFragment", () => {
  it.each([
    ["#secret=" + SECRET, SECRET],
    ["secret=" + SECRET, SECRET],
    ["#a=1&secret=" + SECRET, SECRET],
    ["#secret=XYZ", null],
    ["#secret=abc", null],
    ["", null],
  ])("%s", (fragment, attendu) => {
    expect(secretDuFragment(fragment)).toBe(attendu);
  });
});

describe("creerPont", () => {
  it("uses the window's message handler and unwraps the reply", async () => {
    const postMessage = vi.fn(async () => ({ ok: true, resultat: "/home/x/Documents/a.pdf" }));
    const pont = creerPont(env({ gestionnaire: { postMessage } }));
    expect(pont.genre).toBe("fenetre");
    await expect(pont.invoquer("enregistrer_fichier_local", { nomFichier: "a.pdf" })).resolves.toBe(
      "/home/x/Documents/a.pdf",
    );
    expect(postMessage).toHaveBeenCalledWith({
      commande: "enregistrer_fichier_local",
      args: { nomFichier: "a.pdf" },
    });
  });

  it("rejects with the host's French text", async () => {
    const pont = creerPont(
      env({
        gestionnaire: {
          postMessage: async () => '{"erreur":"Caractère base64 invalide","ok":false}',
        },
      }),
    );
    await expect(pont.invoquer("enregistrer_fichier_local")).rejects.toThrow(
      "Caractère base64 invalide",
    );
  });

  it("takes the secret from the fragment, keeps it for the session and posts with it", async () => {
    const fetch = vi.fn(async () => new Response('{"ok":true,"resultat":null}'));
    const e = env({
      fragment: "#secret=" + SECRET,
      fetch: fetch as unknown as typeof globalThis.fetch,
    });
    const pont = creerPont(e);
    expect(pont.genre).toBe("navigateur");
    expect(e.session.get(CLE_SECRET)).toBe(SECRET);
    expect(e.efface).toBe(1);
    await pont.invoquer("ouvrir_url_externe", { url: "https://wa.me/1" });
    const [adresse, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(adresse).toBe("http://127.0.0.1:47819/__hote/invoquer");
    expect((init.headers as Record<string, string>)["X-Korvel-Secret"]).toBe(SECRET);
    expect(JSON.parse(init.body as string)).toEqual({
      commande: "ouvrir_url_externe",
      args: { url: "https://wa.me/1" },
    });
  });

  it("finds the secret again in session storage after a reload", () => {
    const e = env({ fetch: (async () => new Response("{}")) as typeof fetch });
    e.session.set(CLE_SECRET, SECRET);
    expect(creerPont(e).genre).toBe("navigateur");
  });

  it("without any host, every command fails with a French sentence", async () => {
    const pont = creerPont(env({ fetch: (async () => new Response("{}")) as typeof fetch }));
    expect(pont.genre).toBe("aucun");
    await expect(pont.invoquer("ouvrir_url_externe")).rejects.toThrow(MESSAGE_SANS_HOTE);
  });

  it("a refused request (403 body not JSON) fails cleanly", async () => {
    const fetch = (async () =>
      new Response("Forbidden", { status: 403 })) as typeof globalThis.fetch;
    const pont = creerPont(env({ fragment: "#secret=" + SECRET, fetch }));
    await expect(pont.invoquer("x")).rejects.toThrow(/ne répond pas/);
  });
});

describe("a long text given as its bytes", () => {
  const ascii = (texte: string) => new TextEncoder().encode(texte);
  const ARGS = { jeton: 'j"1', contenuBase64: "QUJD+/==" };
  const enOctets = () => ({ ...ARGS, contenuBase64: new TexteEnOctets(ascii(ARGS.contenuBase64)) });

  it("browser mode: the body is the bytes inside the JSON, never built as a text", async () => {
    const fetch = vi.fn(async () => new Response('{"ok":true,"resultat":null}'));
    const pont = creerPont(
      env({ fragment: "#secret=" + SECRET, fetch: fetch as unknown as typeof globalThis.fetch }),
    );
    await pont.invoquer("ajouter_fichier_local", enOctets());
    const [, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.body).toBeInstanceOf(Blob);
    expect((init.headers as Record<string, string>)["X-Korvel-Secret"]).toBe(SECRET);
    expect(JSON.parse(await (init.body as Blob).text())).toEqual({
      commande: "ajouter_fichier_local",
      args: ARGS,
    });
  });

  it.each([
    ["one", { a: new TexteEnOctets(ascii("AAAA")) }, { a: "AAAA" }],
    [
      "two, between other members",
      { x: 1, a: new TexteEnOctets(ascii("")), y: "\u0000", b: new TexteEnOctets(ascii("Zm9v")) },
      { x: 1, a: "", y: "\u0000", b: "Zm9v" },
    ],
  ])("%s: the body reads as the JSON of the same texts", async (_cas, args, attendu) => {
    const corps = corpsCommande("c", args);
    expect(JSON.parse(await (corps as Blob).text())).toEqual({ commande: "c", args: attendu });
  });

  it("a command without bytes keeps its text body", () => {
    expect(corpsCommande("c", ARGS)).toBe(JSON.stringify({ commande: "c", args: ARGS }));
  });

  it("the window's handler, which carries JSON values only, receives the text", async () => {
    const postMessage = vi.fn(async () => ({ ok: true, resultat: null }));
    const pont = creerPont(env({ gestionnaire: { postMessage } }));
    await pont.invoquer("ajouter_fichier_local", enOctets());
    expect(postMessage).toHaveBeenCalledWith({ commande: "ajouter_fichier_local", args: ARGS });
  });
});
