// The tag worker: reads the tags of the files the page posts, off the page's thread. A taken file
// comes as { id, file }; a library track as { id, url, size }, read as byte ranges of its address,
// answered with the number of ranges asked for and whether the file was gone.
// The build bundles it on its own and hands its text to the page (ownmusic.js, library.js).
import { readTags } from './tags.js';
import { remoteFile } from './library-source.js';

onmessage = e => {
  const { id, url, size } = e.data;
  if (!url) {
    readTags(e.data.file).then(tags => postMessage({ id, tags }));
    return;
  }
  const file = remoteFile(url, size);
  readTags(file).then(tags => postMessage({ id, tags, ranges: file.ranges, missing: file.missing }));
};
