-- The web site's own tables, beside the auction's: sign-in accounts linked to
-- contacts, recent failed sign-ins (shared by every server process), and
-- item photos (base64 text, so that both engines store them the
-- same way). The site lays them on start; laying them again changes nothing.
CREATE TABLE IF NOT EXISTS WebAccounts (
  AccountID INTEGER PRIMARY KEY AUTOINCREMENT,
  ContactID INTEGER NOT NULL UNIQUE,
  Email VARCHAR(100) NOT NULL UNIQUE,
  PasswordHash VARCHAR(200) NOT NULL
);
-- Subject is the lower-case address tried, or the client's network address;
-- At is seconds since 1970.
CREATE TABLE IF NOT EXISTS WebSignInFailures (
  Subject VARCHAR(200) NOT NULL,
  At REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS WebSignInFailuresBySubject ON WebSignInFailures (Subject, At);
CREATE TABLE IF NOT EXISTS WebPhotos (
  PhotoID INTEGER PRIMARY KEY AUTOINCREMENT,
  ItemID INTEGER NOT NULL,
  MediaType VARCHAR(20) NOT NULL,
  Thumbnail TEXT NOT NULL,
  Photo TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS WebPhotosByItem ON WebPhotos (ItemID, PhotoID);
-- For the site's listings of the auction's items: a category's page in name
-- order from the index alone, and the items ending soonest.
CREATE INDEX IF NOT EXISTS WebItemsByTypeAndName ON AuctionItems (CatID, Name, ItemID);
CREATE INDEX IF NOT EXISTS WebItemsByCloses ON AuctionItems (Closes, ItemID);
