// The part of the PDF generator's browser build that the documents use.
declare module "pdfmake/build/pdfmake" {
  interface FluxPdf {
    on(evenement: "data", rappel: (morceau: Uint8Array) => void): void;
    on(evenement: "end", rappel: () => void): void;
    on(evenement: "error", rappel: (erreur: unknown) => void): void;
    end(): void;
  }
  interface DocumentPdf {
    /** Lays the document out at once (errors are thrown here) and returns its byte stream. */
    getStream(): FluxPdf;
  }
  interface GenerateurPdf {
    createPdf(
      definition: object,
      dispositionsTableaux?: object | null,
      polices?: Record<string, Record<string, string>>,
      fichiers?: Record<string, string | Uint8Array>,
    ): DocumentPdf;
  }
  const generateur: GenerateurPdf;
  export default generateur;
}
