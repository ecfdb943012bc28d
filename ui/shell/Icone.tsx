import { IMAGES_EDITEUR, MOT_EDITEUR } from "../modele/editeur";

// A line icon of the application's assets, drawn in the current text colour.
export function Icone({ nom, taille = 20 }: { nom: string; taille?: number }) {
  const image = `url("./icones/${nom}.svg")`;
  return (
    <span
      class="icone"
      aria-hidden="true"
      // Set inline so the address resolves against the document, wherever the style sheet lives.
      style={{
        maskImage: image,
        WebkitMaskImage: image,
        width: `${taille}px`,
        height: `${taille}px`,
      }}
    />
  );
}

/** The application icon and the publisher's logo, side by side. */
export function Marques({ editeur = true, taille = 40 }: { editeur?: boolean; taille?: number }) {
  const logo = IMAGES_EDITEUR.logo;
  return (
    <span class="marques">
      <img src="./medias/logos/logo-lustrado-hdr.svg" alt="" width={taille} height={taille} />
      {editeur && (
        <img
          class="logo-editeur"
          src={`./${logo.fichier}`}
          alt={`Logo ${MOT_EDITEUR}`}
          height={taille}
          width={Math.round((taille * logo.largeur) / logo.hauteur)}
        />
      )}
    </span>
  );
}
