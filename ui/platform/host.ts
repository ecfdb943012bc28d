// The host bridge: the one way the interface asks the desktop process to do
// something it cannot do itself (write a file in Documents, open a link, drive
// the team server). Three situations:
//  - the desktop window: a script message handler named "korvel" answers each
//    message with a promise of the reply;
//  - browser mode: the host serves the page on 127.0.0.1 and takes commands on
//    POST /__hote/invoquer, guarded by a per-run secret handed over in the
//    address fragment (#secret=...) and kept in session storage;
//  - no host: a plain browser or a phone served by the team server.
// Every reply has the shape {ok: true, resultat} or {ok: false, erreur}.

export type GenreHote = "fenetre" | "navigateur" | "aucun";

export interface ReponseHote {
  ok: boolean;
  resultat?: unknown;
  erreur?: string;
}

export interface PontHote {
  genre: GenreHote;
  invoquer<T = unknown>(commande: string, args?: Record<string, unknown>): Promise<T>;
}

export const CLE_SECRET = "korvel-secret-hote";
export const CHEMIN_COMMANDES = "/__hote/invoquer";
export const MESSAGE_SANS_HOTE =
  "Cette action demande l'application de bureau KORVEL Lustrado : elle n'est pas disponible dans ce navigateur.";
const MESSAGE_HOTE_INJOIGNABLE =
  "L'application de bureau ne répond pas. Réessayez dans un instant.";

interface GestionnaireMessages {
  postMessage(message: unknown): Promise<unknown>;
}

export interface EnvironnementHote {
  gestionnaire?: GestionnaireMessages;
  fragment: string;
  origine: string;
  lireSession(cle: string): string | null;
  ecrireSession(cle: string, valeur: string): void;
  effacerFragment(): void;
  fetch?: typeof fetch;
}

/** Reads the secret out of an address fragment such as "#secret=ab12". */
export function secretDuFragment(fragment: string): string | null {
  const texte = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  for (const morceau of texte.split("&")) {
    const [nom, valeur] = morceau.split("=", 2);
    if (nom === "secret" && valeur && /^[0-9a-f]{32,128}$/.test(valeur)) return valeur;
  }
  return null;
}

function lireReponse<T>(brute: unknown): T {
  let reponse = brute;
  if (typeof reponse === "string") {
    try {
      reponse = JSON.parse(reponse);
    } catch {
      throw new Error(MESSAGE_HOTE_INJOIGNABLE);
    }
  }
  if (typeof reponse !== "object" || reponse === null) throw new Error(MESSAGE_HOTE_INJOIGNABLE);
  const r = reponse as ReponseHote;
  if (r.ok === true) return r.resultat as T;
  throw new Error(typeof r.erreur === "string" && r.erreur ? r.erreur : MESSAGE_HOTE_INJOIGNABLE);
}

/**
 * A long ASCII text held as its bytes (a base64 piece of a file), given as a
 * command argument: the host receives it as a JSON string. Browser mode puts
 * the bytes into the request body as they are, so the page never builds the
 * text; the window's message handler only carries JSON values, so there it
 * becomes a string. It may only hold characters JSON writes as themselves
 * (the base64 alphabet does).
 */
export class TexteEnOctets {
  constructor(readonly octets: Uint8Array) {}
}

/** The arguments with every `TexteEnOctets` made a string. */
function argumentsEnTexte(args: Record<string, unknown>): Record<string, unknown> {
  const decodeur = new TextDecoder();
  return Object.fromEntries(
    Object.entries(args).map(([cle, v]) => [
      cle,
      v instanceof TexteEnOctets ? decodeur.decode(v.octets) : v,
    ]),
  );
}

const MARQUE_OCTETS = "\u0000korvel-octets\u0000";

/**
 * The JSON body of a command: a string, or, when an argument is a
 * `TexteEnOctets`, a Blob joining the JSON around it with its bytes.
 */
export function corpsCommande(commande: string, args: Record<string, unknown>): string | Blob {
  const octets: Uint8Array[] = [];
  const texte = JSON.stringify({ commande, args }, (_cle, v: unknown) => {
    if (!(v instanceof TexteEnOctets)) return v;
    octets.push(v.octets);
    return MARQUE_OCTETS;
  });
  if (octets.length === 0) return texte;
  const parties: BlobPart[] = [];
  texte.split(JSON.stringify(MARQUE_OCTETS)).forEach((entre, i) => {
    if (i > 0) parties.push('"', octets[i - 1] as BlobPart, '"');
    parties.push(entre);
  });
  return new Blob(parties, { type: "application/json" });
}

export function creerPont(env: EnvironnementHote): PontHote {
  const gestionnaire = env.gestionnaire;
  if (gestionnaire) {
    return {
      genre: "fenetre",
      async invoquer<T>(commande: string, args: Record<string, unknown> = {}) {
        return lireReponse<T>(
          await gestionnaire.postMessage({ commande, args: argumentsEnTexte(args) }),
        );
      },
    };
  }

  let secret = secretDuFragment(env.fragment);
  if (secret) {
    env.ecrireSession(CLE_SECRET, secret);
    env.effacerFragment();
  } else {
    secret = env.lireSession(CLE_SECRET);
  }
  const appel = env.fetch;
  if (secret && appel) {
    const cle = secret;
    return {
      genre: "navigateur",
      async invoquer<T>(commande: string, args: Record<string, unknown> = {}) {
        let reponse: Response;
        try {
          reponse = await appel(env.origine + CHEMIN_COMMANDES, {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Korvel-Secret": cle },
            body: corpsCommande(commande, args),
          });
        } catch {
          throw new Error(MESSAGE_HOTE_INJOIGNABLE);
        }
        return lireReponse<T>(await reponse.text());
      },
    };
  }

  return {
    genre: "aucun",
    async invoquer<T>(): Promise<T> {
      throw new Error(MESSAGE_SANS_HOTE);
    },
  };
}

function environnementNavigateur(): EnvironnementHote {
  const w = window as unknown as {
    webkit?: { messageHandlers?: { korvel?: GestionnaireMessages } };
  };
  return {
    gestionnaire: w.webkit?.messageHandlers?.korvel,
    fragment: window.location.hash,
    origine: window.location.origin,
    lireSession(cle) {
      try {
        return window.sessionStorage.getItem(cle);
      } catch {
        return null;
      }
    },
    ecrireSession(cle, valeur) {
      try {
        window.sessionStorage.setItem(cle, valeur);
      } catch {
        // storage refused: the secret then lives only as long as this page
      }
    },
    effacerFragment() {
      try {
        const { pathname, search } = window.location;
        window.history.replaceState(window.history.state, "", pathname + search);
      } catch {
        // leaving the fragment in place is harmless
      }
    },
    fetch: typeof fetch === "function" ? fetch.bind(window) : undefined,
  };
}

let pont: PontHote | null = null;

/** The bridge of this page, detected once. */
export function hote(): PontHote {
  if (!pont) pont = creerPont(environnementNavigateur());
  return pont;
}

export function invoquer<T = unknown>(commande: string, args: Record<string, unknown> = {}) {
  return hote().invoquer<T>(commande, args);
}
