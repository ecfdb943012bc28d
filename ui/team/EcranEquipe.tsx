// The team screen of the principal device: the Wi-Fi sharing card with the
// connected devices, the collaborator form and the invitation block, the code
// check, the accounts table and the sync package buttons.

import { useMemo, useRef, useState } from "preact/hooks";
import type { Compte } from "../access/comptes";
import { filtrerPin } from "../access/comptes";
import { libelleRole, ROLES_PROPOSES } from "../access/droits";
import {
  basculerCompte,
  codeInvitationSaisi,
  creerCollaborateur,
  enregistrerInvitation,
  lienInvitation,
  messageCollaborateurCree,
  messageInvitation,
  messageNouvelleInvitation,
  nouvelleInvitation,
  reinitialiserAcces,
  verifierNouveauxAcces,
  messageAccesReinitialises,
  sansIndicatifEnDouble,
  verifierCodeInvitation,
  verifierFormulaire,
  type FormulaireCollaborateur,
} from "../access/invitations";
import { imageQr } from "../access/qr";
import { texteEnBase64 } from "../documents/base64";
import { enregistrerFichier, ouvrirWhatsApp } from "../documents/sorties";
import { serviceCrypto } from "../platform/crypto";
import { horlogeSysteme } from "../platform/horloge";
import { trouverPays, type Identite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import type { Conflit } from "../sync/conflits";
import {
  construirePaquet,
  ErreurImport,
  importerPaquet,
  messageExport,
  messageImport,
  nomFichierPaquet,
  texteDuPaquet,
  type BilanImport,
} from "../sync/paquet";
import { adresseDeBase, statutParDefaut, type SessionWifi } from "./principal";
import type { EquipePrincipal } from "./usePrincipal";
import "./equipe.css";

export const MESSAGE_SANS_NATIF =
  "Le serveur Wi-Fi local intégré s'exécute nativement sur l'application Windows (.exe) et Android (.apk). En aperçu navigateur, utilisez les paquets de synchronisation (.json) ou lancez l'application installée.";

export interface PropsEcranEquipe {
  equipe: EquipePrincipal;
  magasin: Magasin;
  compte: Compte;
  comptes: readonly Compte[];
  identite: Identite;
  idCourt: string;
  rechargerComptes(): Promise<void>;
  signalerConflits(c: readonly Conflit[]): void;
  rafraichirComptages(): void;
}

const aleatoire32 = () => new DataView(serviceCrypto.octetsAleatoires(4).buffer).getUint32(0);
const OUTILS = {
  horloge: horlogeSysteme,
  uuid: () => serviceCrypto.uuidAleatoire(),
  aleatoire32,
};
const origine = () => (typeof window === "undefined" ? "" : window.location.origin);
const texteErreur = (e: unknown) => (e instanceof Error ? e.message : String(e));
const heureComplete = (ms: number) =>
  new Date(ms).toLocaleTimeString("fr-FR", {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });

function copier(texte: string) {
  try {
    void navigator.clipboard?.writeText(texte).catch(() => undefined);
  } catch {
    // the confirmation is shown once the copy was requested
  }
}

export function EcranEquipe(p: PropsEcranEquipe) {
  const { equipe, magasin } = p;
  const { statut, operations } = equipe;
  const auteur = p.compte.identifiant || "proprietaire";
  const [occupe, setOccupe] = useState(false);
  const [form, setForm] = useState<FormulaireCollaborateur>(() => ({
    nomComplet: "",
    identifiant: "",
    motDePasse: "",
    pin: "",
    role: "operateur",
    telephone: `${trouverPays(p.identite.paysCode).indicatif} `,
  }));
  const [nomWifi, setNomWifi] = useState("Wi-Fi Équipe");
  const [codeSaisi, setCodeSaisi] = useState("");
  /** The collaborator whose access is being reset, and the temporary PIN and password typed. */
  const [reinit, setReinit] = useState({ id: "", pin: "", motDePasse: "" });
  const fichier = useRef<HTMLInputElement>(null);
  const base = adresseDeBase(statut, origine());
  const inv = equipe.invitationAffichee;

  /** One action at a time: every writing button waits for the write to end. */
  async function action(corps: () => Promise<void>) {
    if (occupe) return;
    setOccupe(true);
    try {
      await corps();
    } finally {
      setOccupe(false);
    }
  }

  const basculerServeur = () =>
    action(async () => {
      if (!operations.natif) {
        equipe.afficherMessage(MESSAGE_SANS_NATIF);
        return;
      }
      try {
        if (statut.actif) {
          // a last pull: what phones sent within the last cycle is kept now
          // (the server keeps it anyway and offers it again at the next start)
          await equipe.coordinateur?.dernierTirage().catch(() => undefined);
          await operations.arreter();
          equipe.changerStatut(statutParDefaut());
          await magasin.journaliser(auteur, "ARRET_WIFI_LOCAL", "serveur_lan", "arrete");
          equipe.afficherMessage(
            "Partage Wi-Fi local arrêté. Aucun appareil secondaire ne peut plus se connecter.",
          );
        } else {
          const instantane = await equipe.coordinateur!.instantane();
          const s = await operations.demarrer(instantane);
          equipe.changerStatut(s);
          if (inv && s.url_base)
            equipe.afficherInvitation({ ...inv, lien_local: lienInvitation(s.url_base, inv.code) });
          await magasin.journaliser(
            auteur,
            "DEMARRAGE_WIFI_LOCAL",
            adresseDeBase(s, origine()),
            "actif",
          );
          equipe.afficherMessage(
            `Partage Wi-Fi local actif sur ${s.url_base}. Vos collaborateurs peuvent scanner le QR Code ou ouvrir le lien d'invitation.`,
          );
        }
      } catch (e) {
        equipe.afficherMessage(`Impossible de basculer le serveur Wi-Fi local : ${texteErreur(e)}`);
      }
    });

  const revoquerAppareil = (s: SessionWifi) =>
    action(async () => {
      const appareil = `${s.identifiant} (${s.device_label})`;
      try {
        await operations.revoquer(s.token);
        equipe.changerStatut((st) => ({
          ...st,
          sessions: st.sessions.filter((x) => x.token !== s.token),
        }));
        await magasin.journaliser(
          auteur,
          "REVOCATION_APPAREIL_WIFI",
          appareil,
          s.token.slice(0, 10),
        );
        equipe.afficherMessage(`Appareil « ${appareil} » déconnecté et révoqué immédiatement.`);
      } catch (e) {
        equipe.afficherMessage(texteErreur(e));
      }
    });

  const creer = (e: Event) => {
    e.preventDefault();
    return action(async () => {
      const refus = verifierFormulaire(form, p.comptes);
      if (refus) {
        equipe.afficherMessage(refus);
        return;
      }
      try {
        const r = await creerCollaborateur(magasin, form, equipe.invitations, auteur, base, OUTILS);
        equipe.changerInvitations(r.invitations);
        equipe.afficherInvitation(r.invitation);
        setForm((f) => ({ ...f, nomComplet: "", identifiant: "", motDePasse: "", pin: "" }));
        await p.rechargerComptes();
        await equipe.publier();
        equipe.afficherMessage(messageCollaborateurCree(r.invitation.code));
      } catch (err) {
        equipe.afficherMessage(texteErreur(err));
      }
    });
  };

  const inviter = (c: Compte) =>
    action(async () => {
      try {
        const i = nouvelleInvitation(c, base, horlogeSysteme(), aleatoire32());
        const liste = await enregistrerInvitation(magasin, i, equipe.invitations);
        equipe.changerInvitations(liste);
        equipe.afficherInvitation(i);
        await equipe.publier();
        equipe.afficherMessage(messageNouvelleInvitation(c.nom_complet, i.code));
      } catch (err) {
        equipe.afficherMessage(texteErreur(err));
      }
    });

  const verifierCode = (e: Event) => {
    e.preventDefault();
    return action(async () => {
      try {
        const r = await verifierCodeInvitation(
          magasin,
          equipe.invitations,
          codeSaisi,
          horlogeSysteme(),
        );
        if (r.ok) {
          equipe.changerInvitations(r.invitations);
          equipe.signalerModification();
          setCodeSaisi("");
        }
        equipe.afficherMessage(r.message);
      } catch (err) {
        equipe.afficherMessage(texteErreur(err));
      }
    });
  };

  const collaborateurs = p.comptes.filter((c) => c.role !== "proprietaire");
  const reinitialiser = (e: Event) => {
    e.preventDefault();
    return action(async () => {
      const c = collaborateurs.find((x) => x.id === reinit.id);
      if (!c) {
        equipe.afficherMessage("Choisissez le collaborateur dont les accès sont à réinitialiser.");
        return;
      }
      const refus = verifierNouveauxAcces(reinit);
      if (refus) {
        equipe.afficherMessage(refus);
        return;
      }
      try {
        const r = await reinitialiserAcces(
          magasin,
          c,
          reinit,
          equipe.invitations,
          auteur,
          base,
          OUTILS,
        );
        if (!r) return;
        setReinit({ id: "", pin: "", motDePasse: "" });
        equipe.changerInvitations(r.invitations);
        equipe.afficherInvitation(r.invitation);
        await p.rechargerComptes();
        await equipe.publier();
        equipe.afficherMessage(messageAccesReinitialises(c.nom_complet, r.invitation.code));
      } catch (err) {
        equipe.afficherMessage(texteErreur(err));
      }
    });
  };

  const basculer = (c: Compte) =>
    action(async () => {
      try {
        const r = await basculerCompte(magasin, c, auteur);
        if (!r) return;
        await p.rechargerComptes();
        await equipe.publierPuisTirer();
        equipe.afficherMessage(r.message);
      } catch (err) {
        equipe.afficherMessage(texteErreur(err));
      }
    });

  const exporter = () =>
    action(async () => {
      try {
        const paquet = await construirePaquet(magasin, p.idCourt, horlogeSysteme());
        const r = await enregistrerFichier(
          nomFichierPaquet(horlogeSysteme()),
          "application/json",
          texteEnBase64(texteDuPaquet(paquet)),
          false,
        );
        equipe.afficherMessage(
          r.ok ? messageExport(paquet.tombstones.length, r.message) : r.message,
        );
      } catch (err) {
        equipe.afficherMessage(texteErreur(err));
      }
    });

  const importer = (e: Event) => {
    const champ = e.currentTarget as HTMLInputElement;
    const f = champ.files?.[0];
    champ.value = "";
    if (!f) return;
    return action(async () => {
      let bilan: BilanImport | null = null;
      try {
        bilan = await importerPaquet(magasin, await f.text(), auteur);
        equipe.afficherMessage(messageImport(bilan));
      } catch (err) {
        if (err instanceof ErreurImport) bilan = err.bilan;
        equipe.afficherMessage("Fichier de synchronisation invalide.");
      }
      p.rafraichirComptages();
      // an import writes records without audit entries: everything is published again
      equipe.signalerModification(true);
      if (bilan && bilan.conflits.length > 0) p.signalerConflits(bilan.conflits);
    });
  };

  const texteInvitation = inv
    ? messageInvitation(inv, nomWifi, p.compte.nom_complet || p.compte.identifiant)
    : "";
  const qr = useMemo(() => (inv ? imageQr(inv.lien_local, 200) : ""), [inv?.lien_local]);
  const champ = (cle: keyof FormulaireCollaborateur) => ({
    value: form[cle],
    onInput: (e: Event) => {
      const v = (e.currentTarget as HTMLInputElement).value;
      const lu = cle === "pin" ? filtrerPin(v) : cle === "telephone" ? sansIndicatifEnDouble(v) : v;
      setForm((f) => ({ ...f, [cle]: lu }));
    },
  });

  return (
    <section class="ecran equipe">
      <h1 class="titre-ecran">Équipe</h1>

      <div class="carte eq-carte">
        <div class="eq-tete">
          <div>
            <h2>Partage Wi-Fi local multi-appareils</h2>
            <p class="eq-texte">
              Transformez cet appareil maître en serveur Wi-Fi local (zéro cloud). Vos
              collaborateurs se connectent via leur navigateur ou QR Code sur le même réseau Wi-Fi.
            </p>
          </div>
          <div class="eq-commande">
            <span class={`eq-badge ${statut.actif ? "vert" : "gris"}`}>
              {statut.actif ? `Actif · ${statut.url_base}` : "Serveur Wi-Fi arrêté"}
            </span>
            <button
              type="button"
              class={`bouton ${statut.actif ? "danger" : "primaire"}`}
              disabled={occupe}
              onClick={basculerServeur}
            >
              {statut.actif ? "Arrêter le partage Wi-Fi" : "Activer le partage Wi-Fi local"}
            </button>
          </div>
        </div>
        {equipe.message && (
          <p class="eq-message" role="status">
            {equipe.message}
          </p>
        )}
        {statut.actif && (
          <div class="eq-appareils">
            <h3>Appareils secondaires connectés ({statut.sessions.length})</h3>
            {statut.sessions.length === 0 ? (
              <p class="eq-texte">
                Aucun collaborateur connecté pour le moment. Créez un collaborateur ci-dessous et
                partagez-lui son QR Code ou son lien d'invitation (15 min).
              </p>
            ) : (
              <div
                class="table-defilante"
                tabIndex={0}
                role="region"
                aria-label="Appareils connectés"
              >
                <table class="table-journal">
                  <thead>
                    <tr>
                      <th scope="col">Collaborateur</th>
                      <th scope="col">Rôle</th>
                      <th scope="col">Appareil</th>
                      <th scope="col">Dernière activité</th>
                      <th scope="col">Action</th>
                    </tr>
                  </thead>
                  <tbody>
                    {statut.sessions.map((s) => (
                      <tr key={s.token}>
                        <td>
                          {s.nom_complet} ({s.identifiant})
                        </td>
                        <td>{libelleRole(s.role)}</td>
                        <td>{s.device_label}</td>
                        <td class="nowrap">{heureComplete(s.derniere_activite_ms)}</td>
                        <td>
                          <button
                            type="button"
                            class="bouton danger"
                            disabled={occupe}
                            onClick={() => revoquerAppareil(s)}
                          >
                            Révoquer cet appareil
                          </button>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            )}
          </div>
        )}
      </div>

      <div class="carte eq-carte">
        <h2>Créer un collaborateur &amp; générer son invitation (15 min)</h2>
        <form class="eq-formulaire" onSubmit={creer}>
          <label class="champ">
            <span>Nom complet *</span>
            <input autocomplete="off" {...champ("nomComplet")} />
          </label>
          <label class="champ">
            <span>Identifiant *</span>
            <input autocomplete="off" autocapitalize="none" {...champ("identifiant")} />
          </label>
          <label class="champ">
            <span>Mot de passe *</span>
            <input
              type="password"
              autocomplete="new-password"
              placeholder="6 caractères min."
              {...champ("motDePasse")}
            />
          </label>
          <label class="champ">
            <span>PIN (6 chiffres) *</span>
            <input
              type="password"
              inputMode="numeric"
              autocomplete="new-password"
              {...champ("pin")}
            />
          </label>
          <label class="champ eq-large">
            <span>Rôle</span>
            <select
              value={form.role}
              onChange={(e) => setForm((f) => ({ ...f, role: e.currentTarget.value }))}
            >
              {ROLES_PROPOSES.map((r) => (
                <option key={r.role} value={r.role}>
                  {r.description}
                </option>
              ))}
            </select>
          </label>
          <label class="champ">
            <span>N° WhatsApp</span>
            <input type="tel" inputMode="tel" {...champ("telephone")} />
          </label>
          <label class="champ">
            <span>Nom Wi-Fi</span>
            <input value={nomWifi} onInput={(e) => setNomWifi(e.currentTarget.value)} />
          </label>
          <div class="eq-large">
            <button type="submit" class="bouton primaire" disabled={occupe}>
              Créer collaborateur &amp; invitation 15 min
            </button>
          </div>
        </form>

        {inv && (
          <div class="eq-invitation">
            <div class="eq-invitation-texte">
              <p>
                <strong>Code d'invitation 15 minutes : {inv.code}</strong>
              </p>
              <p class="eq-lien">Lien exact : {inv.lien_local}</p>
              <pre class="eq-message-invitation">{texteInvitation}</pre>
              <div class="actions-ecran">
                <button
                  type="button"
                  class="bouton secondaire"
                  onClick={() => {
                    copier(inv.lien_local);
                    equipe.afficherMessage("Lien d'invitation exact copié dans le presse-papiers.");
                  }}
                >
                  Copier le lien
                </button>
                <button
                  type="button"
                  class="bouton secondaire"
                  onClick={() => {
                    copier(texteInvitation);
                    equipe.afficherMessage("Message d'invitation copié dans le presse-papiers.");
                  }}
                >
                  Copier l'invitation
                </button>
                <button
                  type="button"
                  class="bouton primaire"
                  onClick={() =>
                    void ouvrirWhatsApp(texteInvitation, inv.telephone_whatsapp || undefined).then(
                      (r) => equipe.afficherMessage(r.message),
                    )
                  }
                >
                  Envoyer sur WhatsApp
                </button>
              </div>
            </div>
            <figure class="eq-qr">
              <img
                src={qr}
                width={176}
                height={176}
                alt={`QR Code invitation ${inv.code}`}
                data-lien={inv.lien_local}
              />
              <figcaption>Scanner pour rejoindre</figcaption>
            </figure>
          </div>
        )}

        <form class="eq-verifier" onSubmit={verifierCode}>
          <h3>Vérifier un code d'invitation (15 minutes)</h3>
          <div class="eq-ligne">
            <input
              class="eq-code"
              inputMode="numeric"
              placeholder="Code à 6 chiffres"
              aria-label="Code à 6 chiffres"
              value={codeSaisi}
              onInput={(e) => {
                // No length cap on the field: a pasted " 123 456" keeps all six
                // digits, and a pasted link gives its own code.
                const code = codeInvitationSaisi(e.currentTarget.value);
                e.currentTarget.value = code;
                setCodeSaisi(code);
              }}
            />
            <button type="submit" class="bouton secondaire" disabled={occupe}>
              Valider l'invitation
            </button>
          </div>
        </form>

        <div
          class="table-defilante eq-comptes"
          tabIndex={0}
          role="region"
          aria-label="Comptes de l'équipe"
        >
          <table class="table-journal">
            <thead>
              <tr>
                <th scope="col">Identifiant</th>
                <th scope="col">Nom</th>
                <th scope="col">Rôle</th>
                <th scope="col">Premier accès</th>
                <th scope="col">Statut</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {p.comptes.map((c) => {
                const maitre = c.role === "proprietaire";
                const actif = c.actif === true;
                return (
                  <tr key={c.id} data-identifiant={c.identifiant}>
                    <td>{c.identifiant}</td>
                    <td>{c.nom_complet}</td>
                    <td>{libelleRole(c.role)}</td>
                    <td>
                      {maitre ? (
                        "—"
                      ) : c.premier_acces === true ? (
                        <span class="eq-badge orange">À personnaliser</span>
                      ) : (
                        <span class="eq-badge vert">Personnalisé</span>
                      )}
                    </td>
                    <td>
                      <span class={`eq-badge ${actif ? "vert" : "rouge"}`}>
                        {actif ? "Actif" : "Révoqué"}
                      </span>
                    </td>
                    <td class="eq-actions">
                      {maitre ? (
                        "Maître"
                      ) : (
                        <>
                          {actif && (
                            <button
                              type="button"
                              class="bouton secondaire"
                              disabled={occupe}
                              onClick={() => inviter(c)}
                            >
                              Inviter (15 min)
                            </button>
                          )}
                          <button
                            type="button"
                            class={`bouton ${actif ? "danger" : "secondaire"}`}
                            disabled={occupe}
                            onClick={() => basculer(c)}
                          >
                            {actif ? "Révoquer" : "Réactiver"}
                          </button>
                        </>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>

        {collaborateurs.length > 0 && (
          <form class="eq-reinit" aria-label="Réinitialiser les accès" onSubmit={reinitialiser}>
            <h3>Réinitialiser les accès</h3>
            <label class="champ">
              <span>Collaborateur</span>
              <select
                value={reinit.id}
                onChange={(e) => {
                  const id = e.currentTarget.value;
                  setReinit((r) => ({ ...r, id }));
                }}
              >
                <option value="">Choisir…</option>
                {collaborateurs.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.nom_complet} ({c.identifiant})
                  </option>
                ))}
              </select>
            </label>
            <label class="champ">
              <span>Mot de passe provisoire (6+ caractères)</span>
              <input
                type="password"
                autocomplete="new-password"
                value={reinit.motDePasse}
                onInput={(e) => {
                  const motDePasse = e.currentTarget.value;
                  setReinit((r) => ({ ...r, motDePasse }));
                }}
              />
            </label>
            <label class="champ">
              <span>PIN provisoire (6 chiffres)</span>
              <input
                type="password"
                inputMode="numeric"
                autocomplete="new-password"
                value={reinit.pin}
                onInput={(e) => {
                  const pin = filtrerPin(e.currentTarget.value);
                  setReinit((r) => ({ ...r, pin }));
                }}
              />
            </label>
            <button type="submit" class="bouton" disabled={occupe}>
              Réinitialiser les accès
            </button>
          </form>
        )}

        <div class="actions-ecran eq-paquets">
          <button type="button" class="bouton secondaire" disabled={occupe} onClick={exporter}>
            Exporter paquet sync (.json)
          </button>
          <button
            type="button"
            class="bouton secondaire"
            disabled={occupe}
            onClick={() => fichier.current?.click()}
          >
            Importer paquet sync (.json)
          </button>
          <input
            ref={fichier}
            type="file"
            accept="application/json"
            hidden
            aria-label="Importer paquet sync (.json)"
            onChange={importer}
          />
        </div>
      </div>
    </section>
  );
}
