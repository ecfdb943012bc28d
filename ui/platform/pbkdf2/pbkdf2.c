/* PBKDF2-HMAC-SHA-256 for pages without WebCrypto (a phone on the office Wi-Fi
 * opens the team server over plain http). Built for wasm32 with no C library:
 * the caller writes the secret and the salt into the exchange buffer, then one
 * call runs every iteration and leaves the derived key in the same buffer, or
 * pbkdf2_debut then pbkdf2_tour again and again run it in rounds (the buffer
 * left alone in between), so that the caller can tell how far it is.
 *
 * Layout of the exchange buffer (tampon()):
 *   [0, secret_len)                       secret
 *   [secret_len, secret_len + salt_len)   salt
 * The derived key is written at offset 0 and overwrites them.
 */

typedef unsigned int u32;
typedef unsigned char u8;

#define TAILLE_TAMPON 65536

static u8 echange[TAILLE_TAMPON];

__attribute__((export_name("tampon"))) u8* tampon(void) { return echange; }

__attribute__((export_name("taille_tampon"))) u32 taille_tampon(void) { return TAILLE_TAMPON; }

static const u32 K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static const u32 H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#define ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

/* One compression of a block given as 16 big-endian words. */
__attribute__((noinline)) static void compresser(u32 etat[8], const u32 bloc[16]) {
  u32 w[64];
  for (int i = 0; i < 16; i++) w[i] = bloc[i];
#pragma clang loop unroll(full)
  for (int i = 16; i < 64; i++) {
    u32 s0 = ROTR(w[i - 15], 7) ^ ROTR(w[i - 15], 18) ^ (w[i - 15] >> 3);
    u32 s1 = ROTR(w[i - 2], 17) ^ ROTR(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u32 a = etat[0], b = etat[1], c = etat[2], d = etat[3];
  u32 e = etat[4], f = etat[5], g = etat[6], h = etat[7];
#pragma clang loop unroll(full)
  for (int i = 0; i < 64; i++) {
    u32 t1 = h + (ROTR(e, 6) ^ ROTR(e, 11) ^ ROTR(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    u32 t2 = (ROTR(a, 2) ^ ROTR(a, 13) ^ ROTR(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  etat[0] += a;
  etat[1] += b;
  etat[2] += c;
  etat[3] += d;
  etat[4] += e;
  etat[5] += f;
  etat[6] += g;
  etat[7] += h;
}

/* A streaming SHA-256 over bytes, for the key and the first block of each output. */
typedef struct {
  u32 etat[8];
  u8 bloc[64];
  u32 rempli;
  unsigned long long total;
} Sha;

static void bloc_vers_mots(const u8* octets, u32 mots[16]) {
  for (int i = 0; i < 16; i++) {
    mots[i] = ((u32)octets[4 * i] << 24) | ((u32)octets[4 * i + 1] << 16) | ((u32)octets[4 * i + 2] << 8) |
              (u32)octets[4 * i + 3];
  }
}

static void sha_debut(Sha* s) {
  for (int i = 0; i < 8; i++) s->etat[i] = H0[i];
  s->rempli = 0;
  s->total = 0;
}

static void sha_ajouter(Sha* s, const u8* donnees, u32 longueur) {
  u32 mots[16];
  s->total += longueur;
  for (u32 i = 0; i < longueur; i++) {
    s->bloc[s->rempli++] = donnees[i];
    if (s->rempli == 64) {
      bloc_vers_mots(s->bloc, mots);
      compresser(s->etat, mots);
      s->rempli = 0;
    }
  }
}

static void sha_fin(Sha* s, u32 resume[8]) {
  unsigned long long bits = s->total * 8;
  u8 un = 0x80, zero = 0;
  sha_ajouter(s, &un, 1);
  while (s->rempli != 56) sha_ajouter(s, &zero, 1);
  u8 longueur[8];
  for (int i = 0; i < 8; i++) longueur[i] = (u8)(bits >> (56 - 8 * i));
  sha_ajouter(s, longueur, 8);
  for (int i = 0; i < 8; i++) resume[i] = s->etat[i];
}

/* The state after the inner and outer key blocks, computed once per hash. */
static void etats_hmac(const u8* cle, u32 longueur_cle, u32 interieur[8], u32 exterieur[8]) {
  u8 k[64];
  for (int i = 0; i < 64; i++) k[i] = 0;
  if (longueur_cle > 64) {
    Sha s;
    u32 resume[8];
    sha_debut(&s);
    sha_ajouter(&s, cle, longueur_cle);
    sha_fin(&s, resume);
    for (int i = 0; i < 8; i++) {
      k[4 * i] = (u8)(resume[i] >> 24);
      k[4 * i + 1] = (u8)(resume[i] >> 16);
      k[4 * i + 2] = (u8)(resume[i] >> 8);
      k[4 * i + 3] = (u8)resume[i];
    }
  } else {
    for (u32 i = 0; i < longueur_cle; i++) k[i] = cle[i];
  }
  u8 pad[64];
  u32 mots[16];
  for (int i = 0; i < 64; i++) pad[i] = k[i] ^ 0x36;
  bloc_vers_mots(pad, mots);
  for (int i = 0; i < 8; i++) interieur[i] = H0[i];
  compresser(interieur, mots);
  for (int i = 0; i < 64; i++) pad[i] = k[i] ^ 0x5c;
  bloc_vers_mots(pad, mots);
  for (int i = 0; i < 8; i++) exterieur[i] = H0[i];
  compresser(exterieur, mots);
}

/* One compression of a 32-byte message (8 words) padded as the second block of
 * a 96-byte text: the inner or outer hash of an HMAC over a SHA-256 digest. */
static inline void bloc_32(const u32 depart[8], const u32 message[8], u32 sortie[8]) {
  u32 bloc[16];
  for (int i = 0; i < 8; i++) bloc[i] = message[i];
  bloc[8] = 0x80000000u;
  for (int i = 9; i < 15; i++) bloc[i] = 0;
  bloc[15] = (64 + 32) * 8;
  for (int i = 0; i < 8; i++) sortie[i] = depart[i];
  compresser(sortie, bloc);
}

/* HMAC of a 32-byte message from the prepared states: two compressions.
 * Kept out of line on purpose: a WebAssembly engine optimises a function once it
 * has run often, and the iteration loop runs inside a single call that would
 * otherwise stay in the engine's first, slow translation. */
__attribute__((noinline)) static void hmac_32(const u32 interieur[8], const u32 exterieur[8], const u32 message[8],
                                              u32 sortie[8]) {
  u32 interne[8];
  bloc_32(interieur, message, interne);
  bloc_32(exterieur, interne, sortie);
}

/* One hash in progress, so that it can run in rounds: the page hears how far
 * it is between two calls, and the derived key is the same as in one call. */
static struct {
  u32 interieur[8], exterieur[8];
  u32 u[8], t[8];
  u32 longueur_secret, longueur_sel, iterations, longueur_sortie;
  u32 numero, blocs, faites;
} travail;

/* Blocks are derived into a scratch area after the inputs, then moved to 0. */
static u8 cle[TAILLE_TAMPON];

/* U1 = HMAC(secret, salt || INT(numero)) for the current block: a streaming
 * hash over the salt, which stays in the exchange buffer until the end. */
static void commencer_bloc(void) {
  Sha s;
  u32 resume[8];
  for (int i = 0; i < 8; i++) s.etat[i] = travail.interieur[i];
  s.rempli = 0;
  s.total = 64;
  sha_ajouter(&s, echange + travail.longueur_secret, travail.longueur_sel);
  u32 numero = travail.numero;
  u8 compteur[4] = {(u8)(numero >> 24), (u8)(numero >> 16), (u8)(numero >> 8), (u8)numero};
  sha_ajouter(&s, compteur, 4);
  sha_fin(&s, resume);
  /* Outer hash of U1's inner digest. */
  bloc_32(travail.exterieur, resume, travail.u);
  for (int i = 0; i < 8; i++) travail.t[i] = travail.u[i];
  travail.faites = 1;
}

static void oublier_travail(void) {
  volatile u8* octets = (volatile u8*)&travail;
  for (u32 i = 0; i < sizeof travail; i++) octets[i] = 0;
}

/* Starts a hash of the secret and salt written in the exchange buffer.
 * Returns 0 on success, 1 when the arguments do not fit the exchange buffer. */
__attribute__((export_name("pbkdf2_debut"))) u32 pbkdf2_debut(u32 longueur_secret, u32 longueur_sel, u32 iterations,
                                                              u32 longueur_sortie) {
  if (iterations < 1 || longueur_sortie < 1) return 1;
  if (longueur_secret > TAILLE_TAMPON || longueur_sel > TAILLE_TAMPON - longueur_secret) return 1;
  if (longueur_sortie > TAILLE_TAMPON) return 1;
  etats_hmac(echange, longueur_secret, travail.interieur, travail.exterieur);
  travail.longueur_secret = longueur_secret;
  travail.longueur_sel = longueur_sel;
  travail.iterations = iterations;
  travail.longueur_sortie = longueur_sortie;
  travail.blocs = (longueur_sortie + 31) / 32;
  travail.numero = 1;
  commencer_bloc();
  return 0;
}

/* Runs at most `pas` more iterations (at least one). Returns 1 while some are
 * left, 0 once the derived key is at offset 0 of the exchange buffer. */
__attribute__((export_name("pbkdf2_tour"))) u32 pbkdf2_tour(u32 pas) {
  if (pas < 1) pas = 1;
  for (;;) {
    u32 reste = travail.iterations - travail.faites;
    u32 n = reste < pas ? reste : pas;
    for (u32 k = 0; k < n; k++) {
      hmac_32(travail.interieur, travail.exterieur, travail.u, travail.u);
      for (int i = 0; i < 8; i++) travail.t[i] ^= travail.u[i];
    }
    travail.faites += n;
    pas -= n;
    if (travail.faites < travail.iterations) return 1;
    u32 debut = (travail.numero - 1) * 32;
    for (u32 i = 0; i < 32 && debut + i < travail.longueur_sortie; i++) {
      cle[debut + i] = (u8)(travail.t[i / 4] >> (24 - 8 * (i % 4)));
    }
    if (travail.numero == travail.blocs) break;
    travail.numero++;
    commencer_bloc();
    if (pas == 0) return 1;
  }
  for (u32 i = 0; i < travail.longueur_sortie; i++) {
    echange[i] = cle[i];
    cle[i] = 0;
  }
  oublier_travail();
  return 0;
}

/* How far the hash in progress is: its current output block (from 1) and the
 * iterations done in it. */
__attribute__((export_name("pbkdf2_bloc"))) u32 pbkdf2_bloc(void) { return travail.numero; }
__attribute__((export_name("pbkdf2_faites"))) u32 pbkdf2_faites(void) { return travail.faites; }

/* The whole hash in one call. Returns 0 on success, 1 when the arguments do
 * not fit the exchange buffer. */
__attribute__((export_name("pbkdf2_sha256"))) u32 pbkdf2_sha256(u32 longueur_secret, u32 longueur_sel, u32 iterations,
                                                                u32 longueur_sortie) {
  if (pbkdf2_debut(longueur_secret, longueur_sel, iterations, longueur_sortie) != 0) return 1;
  while (pbkdf2_tour(0xffffffffu) != 0) {
  }
  return 0;
}
