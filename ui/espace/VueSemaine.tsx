// The planning's week view: seven days across, teams or sites down, each
// passage a card that opens its sheet and whose state a writer moves on from
// the card. On a phone, one day at a time. Passages without a team stand apart.

import { useEffect, useMemo, useState } from "preact/hooks";
import { NOMS_MOIS } from "../modele/dates";
import type { Valeurs } from "../modele/modele";
import {
  ETATS_SUIVANTS,
  JOURS_PASSAGE,
  conformite,
  conformiteParGroupe,
  decalerJours,
  estAAffecter,
  grilleDeLaSemaine,
  joursDeLaSemaine,
  lundiDeLaDate,
  rangDansLaSemaine,
  texteTaux,
  tranchesDeLignes,
  type Regroupement,
} from "../modele/planning";
import { Badge, Bascule } from "./commun";

const NOMS_JOURS = ["Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"];
const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

/** "Soir après fermeture (18h–21h30)" → "18h–21h30"; a slot without hours keeps its name. */
const creneauCourt = (c: unknown) => /\(([^)]*)\)/.exec(texte(c))?.[1] ?? texte(c);

const classeEtat = (statut: unknown) =>
  ({
    Planifiée: "planifiee",
    "En cours sur site": "en-cours",
    "Contrôlée & Conforme": "conforme",
    "Reprise demandée": "reprise",
  })[texte(statut)] ?? "autre";

export interface PropsVueSemaine {
  lundi: string;
  changerLundi(lundi: string): void;
  /** Today as "JJ/MM/AAAA" (the phone opens on it). */
  aujourdhui: string;
  regroupement: Regroupement;
  changerRegroupement(r: Regroupement): void;
  passages: readonly Valeurs[];
  /** The site a passage is cleaned at (its contract's), for rows and cards. */
  site(p: Valeurs): string;
  telephone: boolean;
  peutEcrire: boolean;
  ouvrir(p: Valeurs): void;
  changerEtat(p: Valeurs, statut: string): void;
}

export function VueSemaine(p: PropsVueSemaine) {
  const { lundi, regroupement, site } = p;
  const grille = useMemo(
    () => grilleDeLaSemaine(lundi, p.passages, regroupement, site),
    [lundi, p.passages, regroupement, site],
  );
  const dates = joursDeLaSemaine(lundi);
  const [jourTel, setJourTel] = useState(() => {
    const i = rangDansLaSemaine(lundi, p.aujourdhui);
    return i < 0 ? 0 : i;
  });
  const [menu, setMenu] = useState<string | null>(null);
  // A busy week is drawn a few hundred cards at a time, a frame between each,
  // so the page never stops answering while it fills.
  const tranches = useMemo(() => tranchesDeLignes(grille.lignes), [grille]);
  const [tranche, setTranche] = useState({ grille, n: 1 });
  const visibles = tranche.grille === grille ? tranche.n : 1;
  useEffect(() => {
    if (visibles >= tranches.length) return;
    let minuterie = 0;
    const image = requestAnimationFrame(() => {
      minuterie = window.setTimeout(() => setTranche({ grille, n: visibles + 1 }), 0);
    });
    return () => {
      cancelAnimationFrame(image);
      clearTimeout(minuterie);
    };
  }, [grille, visibles, tranches.length]);
  const lignesVisibles = grille.lignes.slice(0, tranches[visibles - 1] ?? grille.lignes.length);

  const carte = (x: Valeurs) => {
    const id = texte(x.id);
    const titre = regroupement === "equipe" || estAAffecter(x) ? site(x) : texte(x.equipe_affectee);
    return (
      <div key={id} class={`sem-carte etat-${classeEtat(x.statut)}`} data-id={id}>
        <button
          type="button"
          class="sem-carte-ouvrir"
          title={`${site(x)} — ${texte(x.equipe_affectee)} — ${texte(x.creneau_horaire)}`}
          onClick={() => p.ouvrir(x)}
        >
          <span class="sem-carte-titre">{titre}</span>
          <span class="sem-carte-creneau">{creneauCourt(x.creneau_horaire)}</span>
          <Badge statut={x.statut} />
        </button>
        {p.peutEcrire && (
          <button
            type="button"
            class="sem-carte-etat"
            aria-label={`Changer l'état : ${site(x)}`}
            aria-expanded={menu === id}
            onClick={() => setMenu(menu === id ? null : id)}
          >
            ▾
          </button>
        )}
        {menu === id && (
          <div class="sem-menu" role="menu">
            {ETATS_SUIVANTS.filter((e) => e !== texte(x.statut)).map((e) => (
              <button
                key={e}
                type="button"
                role="menuitem"
                class="esp-bouton"
                onClick={() => {
                  setMenu(null);
                  p.changerEtat(x, e);
                }}
              >
                {e}
              </button>
            ))}
          </div>
        )}
      </div>
    );
  };

  const navigationSemaine = (
    <div class="sem-navigation">
      <button
        type="button"
        class="esp-bouton"
        onClick={() => p.changerLundi(decalerJours(lundi, -7))}
      >
        Semaine précédente
      </button>
      <button
        type="button"
        class="esp-bouton"
        onClick={() => {
          p.changerLundi(lundiDeLaDate(p.aujourdhui) ?? lundi);
          setJourTel(
            Math.max(0, rangDansLaSemaine(lundiDeLaDate(p.aujourdhui) ?? lundi, p.aujourdhui)),
          );
        }}
      >
        Cette semaine
      </button>
      <button
        type="button"
        class="esp-bouton"
        onClick={() => p.changerLundi(decalerJours(lundi, 7))}
      >
        Semaine suivante
      </button>
      <Bascule<Regroupement>
        libelle="Regroupement"
        classe="sem-bascule"
        choix={[
          ["equipe", "Par équipe"],
          ["site", "Par site"],
        ]}
        valeur={regroupement}
        changer={p.changerRegroupement}
      />
    </div>
  );

  const aAffecterTotal = grille.aAffecter.reduce((n, j) => n + j.length, 0);
  const taux = conformite(grille.passages);

  let corps;
  if (p.telephone) {
    const date = dates[jourTel]!;
    const allerJour = (decalage: number) => {
      const suivant = jourTel + decalage;
      if (suivant < 0) {
        p.changerLundi(decalerJours(lundi, -7));
        setJourTel(6);
      } else if (suivant > 6) {
        p.changerLundi(decalerJours(lundi, 7));
        setJourTel(0);
      } else setJourTel(suivant);
    };
    const [j, m, a] = date.split("/");
    const lignesDuJour = grille.lignes.filter((l) => l.jours[jourTel]!.length > 0);
    corps = (
      <div class="sem-jour-tel">
        <div class="sem-jour-entete">
          <button
            type="button"
            class="esp-bouton"
            aria-label="Jour précédent"
            onClick={() => allerJour(-1)}
          >
            ‹ {JOURS_PASSAGE[(jourTel + 6) % 7]}
          </button>
          <h2 class="sem-jour-titre">
            {NOMS_JOURS[jourTel]} {Number(j)} {NOMS_MOIS[Number(m) - 1]?.toLowerCase()} {a}
          </h2>
          <button
            type="button"
            class="esp-bouton"
            aria-label="Jour suivant"
            onClick={() => allerJour(1)}
          >
            {JOURS_PASSAGE[(jourTel + 1) % 7]} ›
          </button>
        </div>
        {grille.aAffecter[jourTel]!.length > 0 && (
          <section class="sem-a-affecter">
            <h3>À affecter ({grille.aAffecter[jourTel]!.length})</h3>
            <div class="sem-cartes">{grille.aAffecter[jourTel]!.map(carte)}</div>
          </section>
        )}
        {lignesDuJour.length === 0 && grille.aAffecter[jourTel]!.length === 0 && (
          <p class="sem-vide">Aucun passage ce jour.</p>
        )}
        {lignesDuJour.map((l) => (
          <section key={l.cle} class="sem-groupe-tel">
            <h3>{l.libelle}</h3>
            <div class="sem-cartes">{l.jours[jourTel]!.map(carte)}</div>
          </section>
        ))}
      </div>
    );
  } else {
    corps = (
      <>
        <div class="sem-tableau" role="table" aria-label={`Semaine du ${lundi}`}>
          <div class="sem-rangee sem-tete" role="row">
            <div class="sem-libelle" role="columnheader">
              {regroupement === "equipe" ? "Équipe" : "Site"}
            </div>
            {dates.map((d, i) => (
              <div
                key={d}
                role="columnheader"
                class={`sem-jour${d === p.aujourdhui ? " aujourdhui" : ""}`}
              >
                {JOURS_PASSAGE[i]} {d.slice(0, 5)}
              </div>
            ))}
          </div>
          {aAffecterTotal > 0 && (
            <div class="sem-rangee sem-a-affecter" role="row">
              <div class="sem-libelle" role="rowheader">
                À affecter ({aAffecterTotal})
              </div>
              {grille.aAffecter.map((cases, i) => (
                <div key={i} class="sem-case" role="cell">
                  {cases.map(carte)}
                </div>
              ))}
            </div>
          )}
          {lignesVisibles.map((l) => (
            <div key={l.cle} class="sem-rangee" role="row">
              <div class="sem-libelle" role="rowheader">
                {l.libelle}
              </div>
              {l.jours.map((cases, i) => (
                <div key={i} class="sem-case" role="cell">
                  {cases.map(carte)}
                </div>
              ))}
            </div>
          ))}
          {grille.lignes.length === 0 && aAffecterTotal === 0 && (
            <p class="sem-vide">Aucun passage cette semaine.</p>
          )}
        </div>
      </>
    );
  }

  const parEquipe = conformiteParGroupe(
    grille.passages.filter((x) => !estAAffecter(x)),
    (x) => texte(x.equipe_affectee),
  ).filter((g) => g.conformite.taux !== null);
  const parSite = conformiteParGroupe(grille.passages, site).filter(
    (g) => g.conformite.taux !== null,
  );

  return (
    <div class="sem-vue" data-lundi={lundi}>
      <h2 class="sem-titre">Semaine du {lundi}</h2>
      {navigationSemaine}
      {corps}
      <section class="sem-conformite" aria-label="Taux de conformité">
        <p>
          <strong>Taux de conformité</strong> : <span class="sem-taux">{texteTaux(taux)}</span> (
          {taux.conformes} conforme(s), {taux.reprises} reprise(s))
        </p>
        {(parEquipe.length > 0 || parSite.length > 0) && (
          <div class="sem-conformite-groupes">
            {(
              [
                ["Par équipe", parEquipe],
                ["Par site", parSite],
              ] as const
            ).map(([titre, groupes]) => (
              <table key={titre}>
                <caption>{titre}</caption>
                <tbody>
                  {groupes.map((g) => (
                    <tr key={g.groupe}>
                      <th scope="row">{g.groupe}</th>
                      <td>{texteTaux(g.conformite)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
