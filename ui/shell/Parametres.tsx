// The settings screen: the organisation identity, the document visuals, the
// default orientations, the input display preferences, the encrypted backup
// and the example data. Reserved to the settings right on the principal device.

import { CHOIX_JOURS_OUVRES, JOURS_OUVRES_LUN_VEN } from "../modele/planning";
import "./parametres.css";
import {
  delaiPaiement,
  LIBELLE_DELAI_PAIEMENT,
  LIBELLE_SUIVI_ECHEANCES,
  lireDelaiSaisi,
  MESSAGE_DELAI_PAIEMENT,
} from "../modele/echeances";
import { useEffect, useRef, useState } from "preact/hooks";
import type { Compte } from "../access/comptes";
import type { Orientation } from "../documents/formats";
import {
  choisirOrientation,
  lireOrientations,
  reinitialiserOrientations,
  type TypeDocument,
} from "../documents/orientation";
import { SelecteurOrientation } from "../documents/SelecteurOrientation";
import { ChoixFichier } from "../contexte/ChoixFichier";
import { useCoucheRetour } from "../contexte/contexte";
import { stockageLocal } from "../platform/stockage";
import {
  chargerExemples,
  effacerExemples,
  messageExemplesCrees,
  messageExemplesSupprimes,
} from "../store/exemples";
import {
  appliquerPays,
  enregistrerIdentite,
  libelleIdentifiantFiscal,
  libellePays,
  PAYS,
  trouverPays,
  type Identite,
} from "../store/identite";
import { formatTaux, lireTauxSaisi } from "../modele/modele";
import { messageObligatoire } from "../espace/formulaire";
import type { Magasin } from "../store/magasin";
import { ModaleSauvegarde, type ModeSauvegarde } from "../sync/ModaleSauvegarde";
import { brouillonApresEnregistrement, creerFileTravaux } from "./brouillonIdentite";
import { Icone } from "./Icone";
import {
  appliquerVariables,
  DEFAUTS,
  ECART_MAX,
  ECART_MIN,
  enregistrerPreferencesAffichage,
  HAUTEUR_MAX,
  HAUTEUR_MIN,
  lirePreferencesAffichage,
  uniteAffichage,
  type ClasseEcran,
  type PreferencesAffichage,
} from "./preferencesAffichage";
import {
  MESSAGE_IMAGE_ILLISIBLE,
  MESSAGE_RETOUR_MANUSCRIT,
  MESSAGE_VISUEL_IMPORTE,
  reencoderImage,
  TYPES_IMAGES,
} from "./visuels";

export interface PropsParametres {
  magasin: Magasin;
  compte: Compte;
  identite: Identite;
  /** The identity in force after a save or a restore. */
  changerIdentite(identite: Identite): void;
  telephone: boolean;
  rafraichirComptages(): Promise<void>;
}

const SECTIONS = [
  { id: "param-identite", onglet: "Identité" },
  { id: "param-visuels", onglet: "Visuels A4" },
  { id: "param-orientation", onglet: "Orientation" },
  { id: "param-affichage", onglet: "Affichage" },
] as const;

type Visuel = "logo" | "signature" | "cachet";

const VISUELS: readonly {
  id: Visuel;
  image: "logoDataUrl" | "signatureDataUrl" | "cachetDataUrl";
  drapeau: "afficherLogo" | "apposerSignature" | "apposerCachet";
  importer: string;
  case: string;
  largeurMax: number;
}[] = [
  {
    id: "logo",
    image: "logoDataUrl",
    drapeau: "afficherLogo",
    importer: "Importer mon logo",
    case: "Afficher mon logo sur les PDF",
    largeurMax: 80,
  },
  {
    id: "signature",
    image: "signatureDataUrl",
    drapeau: "apposerSignature",
    importer: "Importer ma signature",
    case: "Apposer ma signature",
    largeurMax: 80,
  },
  {
    id: "cachet",
    image: "cachetDataUrl",
    drapeau: "apposerCachet",
    importer: "Importer mon cachet",
    case: "Apposer mon cachet",
    largeurMax: 44,
  },
];

const ORIENTATIONS: readonly { type: TypeDocument; libelle: string; message: string }[] = [
  { type: "fiche", libelle: "Fiches individuelles", message: "des fiches individuelles" },
  {
    type: "liste",
    libelle: "États récapitulatifs & tableaux",
    message: "des états récapitulatifs",
  },
  { type: "vierge", libelle: "Fiches vierges terrain (PDF)", message: "des fiches vierges" },
];

const LIBELLE_TAUX = "Taux de TVA (%)";

const nomOrientation = (o: Orientation) => (o === "portrait" ? "Portrait" : "Paysage");

export function Parametres(p: PropsParametres) {
  const classe: ClasseEcran = p.telephone ? "telephone" : "normal";
  const unite = uniteAffichage(classe);
  const [brouillon, setBrouillon] = useState<Identite>(p.identite);
  // The draft as last changed, read by a save that started before the latest
  // edits were drawn; every change goes through `changerBrouillon`.
  const brouillonCourant = useRef(brouillon);
  const changerBrouillon = (suivant: (b: Identite) => Identite) => {
    brouillonCourant.current = suivant(brouillonCourant.current);
    setBrouillon(brouillonCourant.current);
  };
  const [message, setMessage] = useState("");
  // The rate as typed ("19,25"); the draft holds it as a number once it reads.
  const [tauxSaisi, setTauxSaisi] = useState(() => formatTaux(p.identite.tauxTva));
  // The payment delay as typed; the draft holds it once it reads as 0 to 365 days.
  const [delaiSaisi, setDelaiSaisi] = useState(() => String(delaiPaiement(p.identite)));
  const [ecriture, setEcriture] = useState(false);
  const [orientations, setOrientations] = useState(() => lireOrientations(stockageLocal));
  const [affichage, setAffichage] = useState<PreferencesAffichage>(() =>
    lirePreferencesAffichage(stockageLocal, classe, p.compte.id),
  );
  const [modale, setModale] = useState<{ mode: ModeSauvegarde; fichier?: Blob } | null>(null);
  const travailModale = useRef(false);
  // Writes run one after another; the count says whether one runs or waits.
  const ecritures = useRef(creerFileTravaux()).current;
  const nbEcritures = useRef(0);
  const haut = useRef<HTMLDivElement>(null);

  // Crossing between the normal and the phone class reads that class's values.
  useEffect(() => {
    setAffichage(lirePreferencesAffichage(stockageLocal, classe, p.compte.id));
  }, [classe, p.compte.id]);

  const fermerModale = () => setModale(null);
  // A back request closes the backup modal, unless it is at work.
  useCoucheRetour(modale !== null, () => {
    if (!travailModale.current) setModale(null);
  });

  const afficher = (m: string) => {
    setMessage(m);
    haut.current?.scrollIntoView?.({ block: "nearest" });
  };

  /**
   * One write at a time: the buttons that write are inactive until it ends. A
   * press while one runs is ignored; an image chosen meanwhile (`attendre`)
   * waits its turn.
   */
  async function ecrire(action: () => Promise<void>, attendre = false) {
    if (nbEcritures.current > 0 && !attendre) return;
    nbEcritures.current++;
    setEcriture(true);
    try {
      await ecritures.ajouter(async () => {
        try {
          await action();
        } catch (e) {
          afficher(`Enregistrement impossible : ${(e as Error).message}`);
        }
      });
    } finally {
      if (--nbEcritures.current === 0) setEcriture(false);
    }
  }

  /** Saves the draft `modifie` makes of the current one; edits typed meanwhile stay. */
  const sauverDepuis = (modifie: (b: Identite) => Identite, texte?: string, attendre = false) =>
    ecrire(async () => {
      const depart = brouillonCourant.current;
      const r = await enregistrerIdentite(p.magasin, modifie(depart), {
        utilisateur: p.compte.identifiant,
        ...(texte ? { message: texte } : {}),
      });
      changerBrouillon((courant) => brouillonApresEnregistrement(depart, r.identite, courant));
      p.changerIdentite(r.identite);
      afficher(r.message);
    }, attendre);
  const sauver = (identite: Identite, texte?: string) => sauverDepuis(() => identite, texte);

  const modifier = (partiel: Partial<Identite>) => changerBrouillon((b) => ({ ...b, ...partiel }));
  const texte = (
    cle:
      | "nomOrganisme"
      | "villeSignature"
      | "signataireFonction"
      | "signataireNom"
      | "rccm"
      | "identifiantFiscal"
      | "regimeFiscal"
      | "centreImpots",
  ) => ({
    value: brouillon[cle],
    onInput: (e: Event) => modifier({ [cle]: (e.currentTarget as HTMLInputElement).value }),
  });

  async function importerVisuel(v: (typeof VISUELS)[number], champ: HTMLInputElement) {
    const fichier = champ.files?.[0];
    champ.value = "";
    if (!fichier) return;
    let url: string;
    try {
      url = await reencoderImage(fichier);
    } catch {
      afficher(MESSAGE_IMAGE_ILLISIBLE);
      return;
    }
    // Laid over the draft as it is when the save starts, not as it was when
    // the file was chosen; a second image chosen meanwhile waits its turn.
    await sauverDepuis(
      (b) => ({ ...b, [v.image]: url, [v.drapeau]: true }),
      MESSAGE_VISUEL_IMPORTE,
      true,
    );
  }

  const changerAffichage = (suivant: PreferencesAffichage) => {
    const p2 = enregistrerPreferencesAffichage(stockageLocal, classe, p.compte.id, suivant);
    appliquerVariables(p2);
    setAffichage(p2);
  };

  const aller = (id: string) =>
    document.getElementById(id)?.scrollIntoView?.({ behavior: "smooth", block: "start" });

  return (
    <section class="ecran parametres">
      <h1 class="titre-ecran titre-icone">
        <Icone nom="parametres" taille={24} /> Paramètres
      </h1>

      {p.telephone && (
        <nav class="onglets-parametres" aria-label="Rubriques des paramètres">
          {SECTIONS.map((s) => (
            <button key={s.id} type="button" class="onglet-parametres" onClick={() => aller(s.id)}>
              {s.onglet}
            </button>
          ))}
        </nav>
      )}

      <div ref={haut}>
        {message && (
          <div class="barre-message-parametres" role="status">
            <span>{message}</span>
            <button type="button" class="bouton-texte" onClick={() => setMessage("")}>
              Fermer
            </button>
          </div>
        )}
      </div>

      <div class="carte section-parametres" id="param-identite">
        <h2 class="titre-carte">Identité de votre entreprise et documents A4</h2>
        <form
          class="champs"
          onSubmit={(e) => {
            e.preventDefault();
            const lu = lireTauxSaisi(tauxSaisi, LIBELLE_TAUX);
            if (brouillon.assujettiTva && ("erreur" in lu || lu.valeur === "")) {
              afficher("erreur" in lu ? lu.erreur : messageObligatoire(LIBELLE_TAUX));
              return;
            }
            if (brouillon.suiviEcheances && lireDelaiSaisi(delaiSaisi) === null) {
              afficher(MESSAGE_DELAI_PAIEMENT);
              return;
            }
            void sauver(brouillon);
          }}
        >
          <label class="champ">
            <span>Entreprise *</span>
            <input type="text" {...texte("nomOrganisme")} />
          </label>
          <label class="champ">
            <span>Pays & devise</span>
            <select
              value={brouillon.paysCode}
              onChange={(e) => {
                const code = (e.currentTarget as HTMLSelectElement).value;
                changerBrouillon((b) => appliquerPays(b, code));
                setTauxSaisi(formatTaux(trouverPays(code).tauxTva));
              }}
            >
              {PAYS.map((pays) => (
                <option key={pays.code} value={pays.code}>
                  {libellePays(pays)}
                </option>
              ))}
            </select>
          </label>
          <label class="champ">
            <span>Jours ouvrés</span>
            <select
              name="joursOuvres"
              value={brouillon.joursOuvres ?? JOURS_OUVRES_LUN_VEN}
              onChange={(e) =>
                modifier({ joursOuvres: (e.currentTarget as HTMLSelectElement).value })
              }
            >
              {CHOIX_JOURS_OUVRES.map((j) => (
                <option key={j} value={j}>
                  {j}
                </option>
              ))}
            </select>
          </label>
          <div class="rangee">
            <label class="champ">
              <span>Ville signature</span>
              <input type="text" {...texte("villeSignature")} />
            </label>
            <label class="champ">
              <span>Fonction</span>
              <input type="text" {...texte("signataireFonction")} />
            </label>
          </div>
          <label class="champ">
            <span>Signataire</span>
            <input type="text" {...texte("signataireNom")} />
          </label>
          <label class="champ">
            <span>Mentions en-tête A4</span>
            <textarea
              rows={4}
              value={brouillon.mentionsDroite}
              onInput={(e) =>
                modifier({ mentionsDroite: (e.currentTarget as HTMLTextAreaElement).value })
              }
            />
          </label>
          <label class="case-visuel">
            <input
              type="checkbox"
              checked={brouillon.assujettiTva}
              onChange={(e) =>
                modifier({ assujettiTva: (e.currentTarget as HTMLInputElement).checked })
              }
            />
            <span>Assujetti à la TVA</span>
          </label>
          {brouillon.assujettiTva && (
            <label class="champ">
              <span>{LIBELLE_TAUX}</span>
              <input
                type="text"
                inputMode="decimal"
                autoComplete="off"
                value={tauxSaisi}
                onInput={(e) => {
                  const t = (e.currentTarget as HTMLInputElement).value;
                  setTauxSaisi(t);
                  const lu = lireTauxSaisi(t, LIBELLE_TAUX);
                  if ("valeur" in lu && lu.valeur !== "") modifier({ tauxTva: lu.valeur });
                }}
              />
            </label>
          )}
          <label class="case-visuel">
            <input
              type="checkbox"
              checked={brouillon.suiviEcheances}
              onChange={(e) =>
                modifier({ suiviEcheances: (e.currentTarget as HTMLInputElement).checked })
              }
            />
            <span>{LIBELLE_SUIVI_ECHEANCES}</span>
          </label>
          {brouillon.suiviEcheances && (
            <label class="champ">
              <span>{LIBELLE_DELAI_PAIEMENT}</span>
              <input
                type="text"
                inputMode="numeric"
                autoComplete="off"
                value={delaiSaisi}
                onInput={(e) => {
                  const t = (e.currentTarget as HTMLInputElement).value;
                  setDelaiSaisi(t);
                  const lu = lireDelaiSaisi(t);
                  if (lu !== null) modifier({ delaiPaiementJours: lu });
                }}
              />
            </label>
          )}
          <div class="rangee">
            <label class="champ">
              <span>RCCM</span>
              <input type="text" {...texte("rccm")} />
            </label>
            <label class="champ">
              <span>{libelleIdentifiantFiscal(brouillon)}</span>
              <input type="text" {...texte("identifiantFiscal")} />
            </label>
          </div>
          <div class="rangee">
            <label class="champ">
              <span>Régime fiscal</span>
              <input type="text" placeholder="Ex. Réel normal" {...texte("regimeFiscal")} />
            </label>
            <label class="champ">
              <span>Centre des impôts</span>
              <input type="text" {...texte("centreImpots")} />
            </label>
          </div>
          <label class="champ">
            <span>Coordonnées bancaires</span>
            <textarea
              rows={3}
              value={brouillon.coordonneesBancaires}
              onInput={(e) =>
                modifier({ coordonneesBancaires: (e.currentTarget as HTMLTextAreaElement).value })
              }
            />
          </label>
          <div>
            <button type="submit" class="bouton primaire" disabled={ecriture}>
              <Icone nom="check" /> Enregistrer l'identité
            </button>
          </div>
        </form>
      </div>

      <div class="carte section-parametres" id="param-visuels">
        <h2 class="titre-carte">Logo, signature et cachet client sur vos documents A4 (UNI-17)</h2>
        {VISUELS.map((v) => {
          const image = brouillon[v.image];
          return (
            <div class="ligne-visuel" key={v.id} data-visuel={v.id}>
              <ChoixFichier
                classe="bouton secondaire"
                accept={TYPES_IMAGES}
                desactive={ecriture}
                choisir={(champ) => void importerVisuel(v, champ)}
              >
                <Icone nom="importer" /> {v.importer}
              </ChoixFichier>
              <label class="case-visuel">
                <input
                  type="checkbox"
                  checked={brouillon[v.drapeau]}
                  disabled={ecriture}
                  onChange={(e) =>
                    void sauver({
                      ...brouillon,
                      [v.drapeau]: (e.currentTarget as HTMLInputElement).checked,
                    })
                  }
                />
                {v.case}
              </label>
              {image && (
                <img
                  class="apercu-visuel"
                  src={image}
                  alt={v.importer.replace("Importer ", "Aperçu : ")}
                  style={{ maxWidth: `${v.largeurMax}px` }}
                />
              )}
            </div>
          );
        })}
        <button
          type="button"
          class="bouton secondaire"
          disabled={ecriture}
          onClick={() =>
            void sauver(
              { ...brouillon, apposerSignature: false, apposerCachet: false },
              MESSAGE_RETOUR_MANUSCRIT,
            )
          }
        >
          Retour au manuscrit
        </button>
      </div>

      <div class="carte section-parametres" id="param-orientation">
        <h2 class="titre-carte">Orientation par défaut des impressions et exports PDF</h2>
        <p class="texte-doux">
          Choisissez l'orientation mémorisée (Portrait ou Paysage) pour vos impressions directes et
          fichiers PDF. Vous pouvez aussi la modifier à tout moment juste avant d'imprimer ou
          d'exporter.
        </p>
        {ORIENTATIONS.map((o) => (
          <div class="ligne-orientation" key={o.type}>
            <span class="libelle-orientation">{o.libelle}</span>
            <SelecteurOrientation
              type={o.type}
              valeur={orientations[o.type]}
              prefixe={`param-orientation-${o.type}`}
              choisir={(choix) => {
                setOrientations(choisirOrientation(o.type, choix, stockageLocal));
                afficher(`Orientation ${o.message} enregistrée : ${nomOrientation(choix)}.`);
              }}
            />
          </div>
        ))}
        <button
          type="button"
          class="bouton secondaire"
          onClick={() => {
            setOrientations(reinitialiserOrientations(stockageLocal));
            afficher(
              "Orientations recommandées rétablies (Portrait pour fiches, Paysage pour états et fiches vierges).",
            );
          }}
        >
          Rétablir les recommandations (Portrait / Paysage)
        </button>
      </div>

      <div class="carte section-parametres" id="param-affichage">
        <h2 class="titre-carte">Affichage des formulaires, sauvegardes chiffrées et exemples</h2>
        <div class="rangee">
          <label class="champ curseur">
            <span>
              Hauteur ({affichage.hauteurChampPx} {unite})
            </span>
            <input
              type="range"
              min={HAUTEUR_MIN}
              max={HAUTEUR_MAX}
              step={1}
              value={affichage.hauteurChampPx}
              onInput={(e) =>
                changerAffichage({
                  ...affichage,
                  hauteurChampPx: Number((e.currentTarget as HTMLInputElement).value),
                })
              }
            />
          </label>
          <label class="champ curseur">
            <span>
              Écart libellé ({affichage.espacementLibellePx} {unite})
            </span>
            <input
              type="range"
              min={ECART_MIN}
              max={ECART_MAX}
              step={1}
              value={affichage.espacementLibellePx}
              onInput={(e) =>
                changerAffichage({
                  ...affichage,
                  espacementLibellePx: Number((e.currentTarget as HTMLInputElement).value),
                })
              }
            />
          </label>
        </div>
        <div class="apercu-affichage">
          <p class="titre-apercu">Aperçu immédiat (mémorisé pour votre compte)</p>
          <label class="champ">
            <span>Exemple de libellé</span>
            <input
              type="text"
              readOnly
              value={
                p.telephone
                  ? "Saisie 40 dp / 2 dp — compacte et confortable"
                  : "Saisie confortable 16 px — hauteur et espacement appliqués"
              }
            />
          </label>
        </div>
        <div class="actions-ecran">
          <button
            type="button"
            class="bouton secondaire"
            onClick={() => changerAffichage({ ...DEFAUTS[classe] })}
          >
            {p.telephone ? "Rétablir par défaut (40 dp / 2 dp)" : "Rétablir les valeurs par défaut"}
          </button>
          <button
            type="button"
            class="bouton primaire"
            disabled={modale !== null}
            onClick={() => setModale({ mode: "export" })}
          >
            <Icone nom="cadenas" /> Exporter sauvegarde AES-256-GCM
          </button>
          <ChoixFichier
            classe="bouton secondaire"
            accept="application/json,.json"
            desactive={modale !== null}
            choisir={(champ) => {
              const fichier = champ.files?.[0];
              champ.value = "";
              if (!fichier) return;
              // The file is read by the restore itself, a slice at a time.
              setModale({ mode: "restauration", fichier });
            }}
          >
            <Icone nom="importer" /> Restaurer sauvegarde
          </ChoixFichier>
          <button
            type="button"
            class="bouton secondaire"
            disabled={ecriture}
            onClick={() =>
              void ecrire(async () => {
                const n = await chargerExemples(p.magasin, p.compte.identifiant);
                await p.rafraichirComptages();
                afficher(messageExemplesCrees(n));
              })
            }
          >
            Générer des exemples
          </button>
          <button
            type="button"
            class="bouton danger"
            disabled={ecriture}
            onClick={() =>
              void ecrire(async () => {
                const n = await effacerExemples(p.magasin, p.compte.identifiant);
                await p.rafraichirComptages();
                afficher(messageExemplesSupprimes(n));
              })
            }
          >
            Effacer les exemples
          </button>
        </div>
      </div>

      {modale && (
        <ModaleSauvegarde
          mode={modale.mode}
          {...(modale.fichier !== undefined ? { fichier: modale.fichier } : {})}
          magasin={p.magasin}
          identite={brouillon}
          utilisateur={p.compte.identifiant}
          signalerTravail={(b) => (travailModale.current = b)}
          fermer={fermerModale}
          termine={(m, identite) => {
            setModale(null);
            if (identite) {
              changerBrouillon(() => identite);
              p.changerIdentite(identite);
            }
            if (modale.mode === "restauration") void p.rafraichirComptages();
            afficher(m);
          }}
        />
      )}
    </section>
  );
}
