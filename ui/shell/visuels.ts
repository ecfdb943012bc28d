// The logo, signature and stamp images of the identity travel in every
// snapshot, backup and PDF. Only a file that decodes as an image is taken, and
// it is stored re-encoded, at most 1,024 px on its longest side.

export const COTE_MAX = 1024;
export const TYPES_IMAGES = "image/png,image/jpeg,image/webp";
export const MESSAGE_IMAGE_ILLISIBLE = "Impossible de charger ce fichier image.";
export const MESSAGE_VISUEL_IMPORTE = "Visuel importé et activé pour vos documents A4.";
export const MESSAGE_RETOUR_MANUSCRIT =
  "Retour au manuscrit activé : vos documents laissent un espace libre pour signature manuelle.";

/** The size the image is stored at: unchanged when it fits, else scaled down whole. */
export function dimensionsBornees(
  largeur: number,
  hauteur: number,
  max: number = COTE_MAX,
): { largeur: number; hauteur: number } {
  if (!(largeur > 0 && hauteur > 0)) throw new Error(MESSAGE_IMAGE_ILLISIBLE);
  const cote = Math.max(largeur, hauteur);
  if (cote <= max) return { largeur, hauteur };
  const f = max / cote;
  return {
    largeur: Math.max(1, Math.round(largeur * f)),
    hauteur: Math.max(1, Math.round(hauteur * f)),
  };
}

/** JPEG photos stay JPEG; anything else becomes PNG, which keeps transparency. */
export const typeSortie = (typeSource: string) =>
  typeSource === "image/jpeg" ? "image/jpeg" : "image/png";

/** Decodes the file as an image and returns it re-encoded as a data address; throws otherwise. */
export async function reencoderImage(fichier: Blob): Promise<string> {
  let image: ImageBitmap;
  try {
    image = await createImageBitmap(fichier);
  } catch {
    throw new Error(MESSAGE_IMAGE_ILLISIBLE);
  }
  try {
    const { largeur, hauteur } = dimensionsBornees(image.width, image.height);
    const toile = document.createElement("canvas");
    toile.width = largeur;
    toile.height = hauteur;
    const ctx = toile.getContext("2d");
    if (!ctx) throw new Error(MESSAGE_IMAGE_ILLISIBLE);
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(image, 0, 0, largeur, hauteur);
    const type = typeSortie(fichier.type);
    const url = type === "image/jpeg" ? toile.toDataURL(type, 0.9) : toile.toDataURL(type);
    if (!url.startsWith(`data:${type};base64,`)) throw new Error(MESSAGE_IMAGE_ILLISIBLE);
    return url;
  } finally {
    image.close();
  }
}
