// The dashboard's six charts, drawn as plain SVG in the product's colours.
// Each chart is one picture for the eye (role="img" with a name that says
// what it shows) and, behind "Voir les chiffres", the same figures as a table.
// A chart with nothing to draw says so in words.

import type { ComponentChildren } from "preact";
import { useMemo, useState } from "preact/hooks";
import type { IdentiteDocument } from "../documents/description";
import { formatMontant } from "../modele/modele";
import { aDesDonnees, type ChiffresTableau } from "../modele/tableauDeBord";
import {
  SANS_DONNEES,
  tableauxDesChiffres,
  texteEntier as entier,
  TITRES_GRAPHIQUES as TITRES,
  type CleGraphique,
} from "../modele/tableauxTableau";
import { echelle, montantCourt } from "../modele/echelles";
import { RapportDuMois } from "./RapportDuMois";
import "./graphiques.css";

interface Props {
  chiffres: ChiffresTableau;
  devise: string;
  telephone: boolean;
  /** The monthly report's inputs: the identity and the figures of a chosen month. */
  rapport: { identite: IdentiteDocument; chiffresDuMois(mois: string): ChiffresTableau };
}

const HAUT = 200;

export default function Graphiques({ chiffres: c, devise, telephone, rapport }: Props) {
  const largeur = telephone ? 340 : 480;
  const montant = (n: number) => formatMontant(n, devise);
  const mois = c.factureEncaisse;
  const periode = `de ${mois[0]!.libelle} à ${mois[mois.length - 1]!.libelle}`;
  const etiquettesMois = mois.map((m) => m.libelle.split(" ")[0]!);
  const anneesMois = mois.map((m, i) =>
    i === 0 || m.mois.endsWith("-01") ? m.libelle.split(" ")[1]! : "",
  );

  const sommeImpayes = c.impayes.reduce((s, t) => s + t.montant, 0);
  const sommeTresorerie = c.tresorerie.reduce((s, t) => s + t.solde, 0);

  return (
    <>
      <RapportDuMois
        mois={mois}
        chiffresDuMois={rapport.chiffresDuMois}
        identite={rapport.identite}
        jour={c.jour}
      />
      <div class="graphiques" data-graphiques>
        <Carte
          chiffres={c}
          devise={devise}
          cle="factureEncaisse"
          etiquette={`Facturé et encaissé par mois, ${periode} : barres par mois, facturé et encaissé`}
          legende={[
            ["serie-1", "Facturé"],
            ["serie-2", "Encaissé"],
          ]}
        >
          <BarresVerticales
            largeur={largeur}
            categories={etiquettesMois}
            sousCategories={anneesMois}
            series={[
              { classes: ["serie-1"], valeurs: mois.map((m) => m.facture) },
              { classes: ["serie-2"], valeurs: mois.map((m) => m.encaisse) },
            ]}
            axe={montantCourt}
          />
        </Carte>

        <Carte
          chiffres={c}
          devise={devise}
          cle="impayes"
          etiquette={`Impayés par ancienneté au ${c.jour} : ${montant(sommeImpayes)} restant dû, en cinq tranches`}
        >
          <BarresVerticales
            largeur={largeur}
            categories={c.impayes.map((t) => t.tranche)}
            series={[
              {
                classes: ["serie-1", "serie-2", "serie-orange", "serie-danger", "serie-danger"],
                valeurs: c.impayes.map((t) => t.montant),
              },
            ]}
            axe={montantCourt}
          />
        </Carte>

        <Carte
          chiffres={c}
          devise={devise}
          cle="marges"
          etiquette={`Marge mensuelle par contrat : ${
            c.contratsActifs > c.marges.length
              ? `les 10 meilleures et les 5 plus faibles de ${c.contratsActifs} contrats actifs`
              : `${c.marges.length} contrats actifs`
          }, marges négatives en rouge`}
        >
          <BarresHorizontales
            largeur={largeur}
            lignes={c.marges.map((m) => ({
              libelle: m.code,
              valeur: m.marge,
              classe: m.marge < 0 ? "serie-danger" : "serie-vert",
            }))}
            axe={montantCourt}
          />
        </Carte>

        <Carte
          chiffres={c}
          devise={devise}
          cle="tresorerie"
          etiquette={`Trésorerie par mode de paiement au ${c.jour} : solde validé de ${montant(sommeTresorerie)}, ${c.tresorerie.length} modes`}
        >
          <BarresHorizontales
            largeur={largeur}
            lignes={c.tresorerie.map((t) => ({
              libelle: t.mode,
              valeur: t.solde,
              classe: t.solde < 0 ? "serie-danger" : "serie-1",
            }))}
            axe={montantCourt}
          />
        </Carte>

        <Carte
          chiffres={c}
          devise={devise}
          cle="conformite"
          etiquette={`Conformité des passages, ${periode} : part des passages contrôlés trouvés conformes, par mois`}
        >
          <BarresVerticales
            largeur={largeur}
            categories={etiquettesMois}
            sousCategories={anneesMois}
            series={[{ classes: ["serie-vert"], valeurs: c.conformite.map((m) => m.part ?? 0) }]}
            axe={(n) => `${n} %`}
            maximum={100}
          />
        </Carte>

        <Carte
          chiffres={c}
          devise={devise}
          cle="stock"
          etiquette={`Stock sous le seuil : ${c.stock.nombre} article${c.stock.nombre > 1 ? "s" : ""} au seuil ou en dessous, stock et seuil des premiers`}
          entete={
            <p class="compte-graphique">
              <strong data-sous-seuil>{c.stock.nombre}</strong> article
              {c.stock.nombre > 1 ? "s" : ""} au seuil ou en dessous
            </p>
          }
          legende={[
            ["serie-orange", "Stock actuel"],
            ["repere", "Seuil mini"],
          ]}
        >
          <BarresHorizontales
            largeur={largeur}
            lignes={c.stock.premiers.map((a) => ({
              libelle: a.code,
              valeur: a.quantite,
              repere: a.seuil,
              classe: a.quantite <= 0 ? "serie-danger" : "serie-orange",
            }))}
            axe={(n) => entier(n)}
          />
        </Carte>
      </div>
    </>
  );
}

function Carte(p: {
  cle: CleGraphique;
  chiffres: ChiffresTableau;
  devise: string;
  etiquette: string;
  legende?: [string, string][];
  entete?: ComponentChildren;
  children: ComponentChildren;
}) {
  const titre = TITRES[p.cle];
  const vide = aDesDonnees[p.cle](p.chiffres) ? null : SANS_DONNEES[p.cle];
  const tableau = useMemo(
    () => tableauxDesChiffres(p.chiffres, p.devise)[p.cle],
    [p.chiffres, p.devise, p.cle],
  );
  const id = p.cle;
  const [ouvert, setOuvert] = useState(false);
  const idTableau = `chiffres-${id}`;
  return (
    <section class="carte-graphique" data-graphique={id} aria-labelledby={`titre-${id}`}>
      <h3 id={`titre-${id}`} class="titre-graphique">
        {titre}
      </h3>
      {vide !== null ? (
        <p class="graphique-vide" data-vide>
          {vide}
        </p>
      ) : (
        <>
          {p.entete}
          <div class="dessin" role="img" aria-label={p.etiquette}>
            {p.children}
          </div>
          {p.legende && (
            <ul class="legende" aria-hidden="true">
              {p.legende.map(([classe, nom]) => (
                <li key={nom}>
                  <span class={`pastille ${classe}`} />
                  {nom}
                </li>
              ))}
            </ul>
          )}
          <button
            type="button"
            class="bouton secondaire bouton-chiffres"
            aria-expanded={ouvert}
            aria-controls={idTableau}
            onClick={() => setOuvert(!ouvert)}
          >
            Voir les chiffres
          </button>
          <div
            class="table-defilante"
            id={idTableau}
            hidden={!ouvert}
            role="region"
            aria-label={`Chiffres : ${titre}`}
            tabIndex={0}
          >
            <table class="table-chiffres">
              <caption>{titre}</caption>
              <thead>
                <tr>
                  {tableau.entetes.map((e, i) => (
                    <th
                      key={e}
                      scope="col"
                      class={tableau.droite.includes(i) ? "droite" : undefined}
                    >
                      {e}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {tableau.lignes.map((l, j) => (
                  <tr key={j}>
                    {l.map((cellule, i) =>
                      i === 0 ? (
                        <th key={i} scope="row">
                          {cellule}
                        </th>
                      ) : (
                        <td key={i} class={tableau.droite.includes(i) ? "droite" : undefined}>
                          {cellule}
                        </td>
                      ),
                    )}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </section>
  );
}

interface Serie {
  /** One class for every bar, or one per category. */
  classes: string[];
  valeurs: number[];
}

function BarresVerticales(p: {
  largeur: number;
  categories: string[];
  sousCategories?: string[];
  series: Serie[];
  axe(n: number): string;
  maximum?: number;
}) {
  const gauche = 48;
  const droite = 6;
  const haut = 8;
  const bas = p.sousCategories ? 34 : 22;
  const tout = p.series.flatMap((s) => s.valeurs);
  const e = p.maximum ? echelle(0, p.maximum) : echelle(Math.min(0, ...tout), Math.max(0, ...tout));
  const h = HAUT - haut - bas;
  const y = (v: number) => haut + ((e.max - v) / (e.max - e.min)) * h;
  const n = p.categories.length;
  const pasX = (p.largeur - gauche - droite) / n;
  const groupe = pasX * 0.72;
  const barre = groupe / p.series.length;
  const petit = pasX < 34;
  return (
    <svg
      viewBox={`0 0 ${p.largeur} ${HAUT}`}
      width="100%"
      preserveAspectRatio="xMidYMid meet"
      aria-hidden="true"
      focusable="false"
    >
      {e.graduations.map((g) => (
        <g key={g}>
          <line
            class={g === 0 ? "axe" : "grille"}
            x1={gauche}
            x2={p.largeur - droite}
            y1={y(g)}
            y2={y(g)}
          />
          <text class="graduation" x={gauche - 4} y={y(g) + 3.5} text-anchor="end">
            {p.axe(g)}
          </text>
        </g>
      ))}
      {p.categories.map((cat, i) => {
        const x0 = gauche + i * pasX + (pasX - groupe) / 2;
        return (
          <g key={i}>
            {p.series.map((s, k) => {
              const v = s.valeurs[i] ?? 0;
              const y1 = y(Math.max(0, v));
              const y2 = y(Math.min(0, v));
              return (
                <rect
                  key={k}
                  class={s.classes[i] ?? s.classes[0]}
                  x={x0 + k * barre}
                  y={y1}
                  width={Math.max(1, barre - 1)}
                  height={Math.max(v === 0 ? 0 : 1, y2 - y1)}
                  rx={1.5}
                />
              );
            })}
            <text
              class={petit ? "etiquette petite" : "etiquette"}
              x={gauche + (i + 0.5) * pasX}
              y={HAUT - bas + 13}
              text-anchor="middle"
            >
              {cat}
            </text>
            {p.sousCategories?.[i] && (
              <text
                class="etiquette petite douce"
                x={gauche + (i + 0.5) * pasX}
                y={HAUT - bas + 26}
                text-anchor="middle"
              >
                {p.sousCategories[i]}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}

function BarresHorizontales(p: {
  largeur: number;
  lignes: { libelle: string; valeur: number; classe: string; repere?: number }[];
  axe(n: number): string;
}) {
  const rang = 22;
  const gaucheTexte = p.largeur < 400 ? 92 : 120;
  const droite = 62;
  const haut = 4;
  const bas = 18;
  const hauteur = haut + p.lignes.length * rang + bas;
  const tout = p.lignes.flatMap((l) =>
    l.repere === undefined ? [l.valeur] : [l.valeur, l.repere],
  );
  const e = echelle(Math.min(0, ...tout), Math.max(0, ...tout), 3);
  const l = p.largeur - gaucheTexte - droite;
  const x = (v: number) => gaucheTexte + ((v - e.min) / (e.max - e.min)) * l;
  const coupe = (t: string) => {
    const max = p.largeur < 400 ? 13 : 18;
    return t.length > max ? `${t.slice(0, max - 1)}…` : t;
  };
  return (
    <svg viewBox={`0 0 ${p.largeur} ${hauteur}`} width="100%" aria-hidden="true" focusable="false">
      {e.graduations.map((g) => (
        <g key={g}>
          <line
            class={g === 0 ? "axe" : "grille"}
            x1={x(g)}
            x2={x(g)}
            y1={haut}
            y2={hauteur - bas}
          />
          <text class="graduation" x={x(g)} y={hauteur - 5} text-anchor="middle">
            {p.axe(g)}
          </text>
        </g>
      ))}
      {p.lignes.map((ligne, i) => {
        const y0 = haut + i * rang;
        const a = x(Math.min(0, ligne.valeur));
        const b = x(Math.max(0, ligne.valeur));
        return (
          <g key={i}>
            <text class="etiquette" x={gaucheTexte - 6} y={y0 + rang / 2 + 4} text-anchor="end">
              {coupe(ligne.libelle)}
            </text>
            <rect
              class={ligne.classe}
              x={a}
              y={y0 + 4}
              width={Math.max(ligne.valeur === 0 ? 0 : 1, b - a)}
              height={rang - 8}
              rx={1.5}
            />
            {ligne.repere !== undefined && (
              <line
                class="repere"
                x1={x(ligne.repere)}
                x2={x(ligne.repere)}
                y1={y0 + 1}
                y2={y0 + rang - 1}
              />
            )}
            <text class="valeur" x={p.largeur - 2} y={y0 + rang / 2 + 4} text-anchor="end">
              {p.axe(ligne.valeur)}
            </text>
          </g>
        );
      })}
    </svg>
  );
}
