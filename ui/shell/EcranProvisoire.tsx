import { Icone } from "./Icone";

/** A tool screen that a later version fills: its title and a short line. */
export function EcranOutil({ titre, icone }: { titre: string; icone: string }) {
  return (
    <section class="ecran">
      <h1 class="titre-ecran titre-icone">
        <Icone nom={icone} taille={24} /> {titre}
      </h1>
      <div class="carte vide">
        <p>Cet écran sera disponible dans une prochaine version.</p>
      </div>
    </section>
  );
}
