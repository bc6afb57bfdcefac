// Every case of the shared conformance vectors (tests/vectors/tokens.json)
// through the public interface: the token, the decoded fields, or the kind
// and reason of the failure, exactly as the file says.
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Web.Script.Serialization;
using DreloCrypt.Cross;
using NUnit.Framework;

namespace DreloCrypt.Tests
{
    [TestFixture]
    public class VectorsTests
    {
        private static Dictionary<string, object> File()
        {
            var json = new JavaScriptSerializer { MaxJsonLength = int.MaxValue };
            return (Dictionary<string, object>)json.DeserializeObject(
                System.IO.File.ReadAllText(Path.Combine(Fixtures.Vectors, "tokens.json")));
        }

        public static IEnumerable<TestCaseData> Cases()
        {
            var file = File();
            foreach (string section in new[] { "encode", "decode", "params" })
            {
                foreach (Dictionary<string, object> c in (IEnumerable)file[section])
                    yield return new TestCaseData(section, c["input"], c["expect"]).SetName(section + ": " + c["name"]);
            }
        }

        [Test]
        public void TheFileIsOfAFormatThisReaderKnows()
        {
            Assert.AreEqual(1, File()["format"]);
        }

        [TestCaseSource("Cases")]
        public void EveryCase(string section, Dictionary<string, object> input, object expect)
        {
            var json = new JavaScriptSerializer();
            var got = DreloCrypt.Cross.Cases.Run(section, input, Fixtures.Vectors);
            Assert.IsTrue(DreloCrypt.Cross.Cases.Same(expect, got),
                "input " + json.Serialize(input) + "\nexpected " + json.Serialize(expect) + "\ngot " + json.Serialize(got));
        }
    }
}
